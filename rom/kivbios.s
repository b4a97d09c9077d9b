; The project's own console BIOS: 2 KiB at $F800-$FFFF. It follows the console's public
; programming conventions, which homebrew and cc65's runtime rely on:
;   $F800-$FBFF  the 128-character set in ANTIC's internal order (CHBASE $F8)
;   $FC00        IRQ entry, JMP (VIMIRQ)
;   $FC03        SYSIRQ, the VIMIRQ preset: dispatches POKEY's requests
;   $FCB2        XITVBL: pull Y, X, A and RTI, the end of every VBI and keypad handler
;   $FCB8        SYSVBL, the VVBLKI preset: clock, attract, shadows, pots, then JMP (VVBLKD)
;   $FD02        SYSKBD, the VKYBDI preset: the keypad code as a key value through VKYBDF
;   $FD32        $E8, read by cc65's joystick driver to count four controller ports
;   $FEA1        OSDLI, the VDSLST preset: a bare RTI
; What is on the stack when each handler starts, below the processor's return address and
; status:
;   VDSLST               nothing: the DLI handler saves what it uses and ends with RTI
;   VVBLKI, VVBLKD       A, X, Y (pushed in that order); both end with JMP XITVBL
;   VKYBDI               A; SYSKBD pushes X and Y itself, so VKYBDF has A, X, Y and its
;                        key value in A, and ends with JMP XITVBL (a cartridge's own
;                        VKYBDI handler ends with PLA and RTI)
;   VTRIGR, VSERIN, VSEROR, VSEROC, VTIMR1, VTIMR2, VTIMR4
;                        A; the handler ends with PLA and RTI (the preset of all seven)
; SYSIRQ takes POKEY's requests one at a time, in the order keypad, break (the lower fire
; button), serial in, serial out, serial done, timers 1, 2 and 4; each is acknowledged
; before its handler runs. An IRQ without a POKEY request returns at once. VBRKOP holds
; a PLA and RTI too, but nothing calls it: BRK cannot be told from such an IRQ here.
; Reset clears RAM, quiets the chips, sets the page-two vectors and the shadows, shows a
; short title with the cartridge's name unless $BFFD holds $FF, then jumps through $BFFE.
        .include "hw5200.inc"
        .include "screen.inc"

TITLE_FRAMES = 120          ; two seconds of title at 60 frames a second
COPYLINE     = $0220        ; RAM for the title's copyright line, cleared before the jump
DMA_NORMAL   = $22          ; display-list fetch and a normal-width playfield

; ---------------------------------------------------------------------------------------
        .segment "CHARSET"
        .incbin "charset.bin"

; ---------------------------------------------------------------------------------------
        .segment "IRQENTRY"
irq_entry:
        jmp     (VIMIRQ)

; One POKEY request: IRQST is active low, so a clear bit is a request.
.macro  irq_source mask, vector
        .local  next
        lda     #mask
        bit     IRQST
        bne     next
        jsr     acknowledge
        jmp     (vector)
next:
.endmacro

sysirq: pha
        irq_source $40, VKYBDI
        irq_source $80, VTRIGR
        irq_source $20, VSERIN
        irq_source $10, VSEROR
        irq_source $08, VSEROC
        irq_source $01, VTIMR1
        irq_source $02, VTIMR2
        irq_source $04, VTIMR4
; No request: a host key without a keypad code, or BRK, which this machine's processor
; pushes without a B flag to tell it by. Also the end of a handler entered with A pushed,
; and the preset of the vectors of requests that the BIOS has no handler for.
irq_return:
        pla
        rti

; Drops the enable bit in A and restores IRQEN from the POKMSK shadow, which clears the
; request in IRQST.
acknowledge:
        eor     #$FF
        and     POKMSK
        sta     IRQEN
        lda     POKMSK
        sta     IRQEN
        rts

; NMI: a display-list interrupt shows as NMIST bit 7, a vertical blank as bit 6. The DLI
; path touches no register, so the handler finds the stack as the processor left it.
nmi_entry:
        bit     NMIST
        sta     NMIRES
        bpl     @vbi
        jmp     (VDSLST)
@vbi:   pha
        txa
        pha
        tya
        pha
        jmp     (VVBLKI)

; ---------------------------------------------------------------------------------------
        .segment "RODATA"
; Presets of the page-two vectors $0200-$021B, in address order.
vector_presets:
        .word   sysirq              ; VIMIRQ
        .word   sysvbl              ; VVBLKI
        .word   xitvbl              ; VVBLKD
        .word   osdli               ; VDSLST
        .word   syskbd              ; VKYBDI
        .word   xitvbl              ; VKYBDF
        .word   irq_return          ; VTRIGR
        .word   irq_return          ; VBRKOP
        .word   irq_return          ; VSERIN
        .word   irq_return          ; VSEROR
        .word   irq_return          ; VSEROC
        .word   irq_return          ; VTIMR1
        .word   irq_return          ; VTIMR2
        .word   irq_return          ; VTIMR4
VECTOR_BYTES = * - vector_presets

; Keypad code (KBCODE / 2) to key value: 0-9 digits, $0A star, $0B hash, $0C Start,
; $0D Pause, $0E Reset, $FF no key.
keypad_values:
        .byte   $FF, $0B, $00, $0A, $0E, $09, $08, $07
        .byte   $0D, $06, $05, $04, $0C, $03, $02, $01

; An empty picture for the cartridge to start from: blank rows, then wait for the VBI.
blank_dl:
        .byte   $70, $70, $70
        .byte   $41
        .word   blank_dl

; ---------------------------------------------------------------------------------------
        .segment "VBLANK"
xitvbl: pla
        tay
        pla
        tax
        pla
        rti

; SYSVBL. RTCLOK counts every frame, low byte at $02. ATRACT counts up once every 256
; frames until it reaches $80; from then on the colours are shown with their hue turned
; by RTCLOK's high byte and their luminance dimmed, until a program or a key clears it.
; While CRITIC is non-zero only the clock runs.
sysvbl: inc     RTCLOKL
        bne     @clock_done
        inc     RTCLOKH
        lda     ATRACT
        bmi     @clock_done
        inc     ATRACT
@clock_done:
        lda     CRITIC
        bne     xitvbl
        lda     SDLSTL
        sta     DLISTL
        lda     SDLSTH
        sta     DLISTH
        lda     SDMCTL
        sta     DMACTL
        ldx     #8                  ; PCOLR0-3 and COLOR0-4 to COLPM0-3, COLPF0-3, COLBK
@colour:
        lda     PCOLR0,x
        bit     ATRACT
        bpl     @shown
        eor     RTCLOKH
        and     #$F6
@shown: sta     COLPM0,x
        dex
        bpl     @colour
        ldx     #7
@pot:   lda     POT0,x
        sta     PADDL0,x
        dex
        bpl     @pot
        sta     POTGO
        jmp     (VVBLKD)

; SYSKBD, the default VKYBDI handler, entered from SYSIRQ with A pushed: saves X and Y,
; turns KBCODE into a key value, ends attract mode and passes the value on in A through
; VKYBDF. It must end before the port-count byte at $FD32.
        .segment "SYSKBD"
syskbd: txa
        pha
        tya
        pha
        lda     KBCODE
        lsr     a
        and     #$0F
        tax
        lda     #0
        sta     ATRACT
        lda     keypad_values,x
        jmp     (VKYBDF)

; ---------------------------------------------------------------------------------------
        .segment "SIGNATURE"
        .byte   $E8

; ---------------------------------------------------------------------------------------
        .segment "CODE"
reset:  sei
        cld
        ldx     #$FF
        txs
        jsr     quiet_chips
; RAM $0000-$3FFF to zero: pages $3F down to $01 through a pointer at $00/$01, then page 0.
; Inline, since it clears the stack page too.
        lda     #0
        tay
        sta     $00
        ldx     #$3F
        stx     $01
@page:  sta     ($00),y
        iny
        bne     @page
        dec     $01
        bne     @page
        tax
@zero:  sta     $00,x
        inx
        bne     @zero
        ldx     #VECTOR_BYTES - 1
@vector:
        lda     vector_presets,x
        sta     VIMIRQ,x
        dex
        bpl     @vector
        lda     #>CHRORG
        sta     CHBASE
        lda     #<blank_dl
        sta     SDLSTL
        lda     #>blank_dl
        sta     SDLSTH
        lda     #DMA_NORMAL
        sta     SDMCTL
        lda     #$40
        sta     NMIEN
        lda     COPYR
        cmp     #$FF
        beq     @start_cart
        jsr     title
@start_cart:
        jmp     (GOCART)

; ANTIC, GTIA and POKEY silent: no interrupts, no display, no players, no sound.
; CONSOL gets $04 (bit 3 unchanged, so the speaker does not click).
quiet_chips:
        lda     #0
        sta     NMIEN
        sta     DMACTL
        sta     IRQEN
        ldx     #$1D
@gtia:  sta     HPOSP0,x            ; positions, sizes, graphics, colours, PRIOR, GRACTL
        dex
        bpl     @gtia
        sta     HITCLR
        ldx     #8
@pokey: sta     AUDF1,x             ; AUDF1-AUDC4 and AUDCTL
        dex
        bpl     @pokey
        lda     #$04
        sta     CONSOL
        lda     #$02
        sta     SKCTL
        rts

; The title: the BIOS name, the cartridge's name from $BFE8 (20 screen codes with colour
; bits, shown as they are) and "COPYRIGHT 19" with the decade and year digits from
; $BFFC/$BFFD, for TITLE_FRAMES frames. Afterwards the picture is blank again and the
; colour shadows and the RAM line are back to zero.
title:  ldx     #COPYLINE_TEXT_BYTES - 1
@copy:  lda     copyline_text,x
        sta     COPYLINE,x
        dex
        bpl     @copy
        lda     COPYD
        sta     COPYLINE + COPYLINE_TEXT_BYTES
        lda     COPYR
        sta     COPYLINE + COPYLINE_TEXT_BYTES + 1
        ldx     #4
@colours:
        lda     title_colours,x
        sta     COLOR0,x
        dex
        bpl     @colours
        lda     #<title_dl
        sta     SDLSTL
        lda     #>title_dl
        sta     SDLSTH
        lda     RTCLOKL
        clc
        adc     #TITLE_FRAMES
@wait:  cmp     RTCLOKL
        bne     @wait
        lda     #<blank_dl
        sta     SDLSTL
        lda     #>blank_dl
        sta     SDLSTH
        lda     #0
        ldx     #4
@dark:  sta     COLOR0,x
        dex
        bpl     @dark
        ldx     #19
@erase: sta     COPYLINE,x
        dex
        bpl     @erase
        lda     RTCLOKL             ; one more frame, so the VBI has shown the blank list
@last:  cmp     RTCLOKL
        beq     @last
        rts

title_colours:
        .byte   $3A, $0E, $C8, $98, $92  ; COLOR0-3, COLOR4 (the background)

title_dl:
        .byte   $70, $70, $70, $70, $70
        .byte   $47
        .word   bios_name
        .byte   $70, $70
        .byte   $47
        .word   CARTNM
        .byte   $70, $70
        .byte   $46
        .word   COPYLINE
        .byte   $70, $70, $70
        .byte   $42
        .word   bios_note
        .byte   $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70
        .byte   $41
        .word   title_dl

bios_name:
        scrtext "  KIV'S 5200 BIOS   ", $00
copyline_text:
        scrtext "    COPYRIGHT 19", $C0
COPYLINE_TEXT_BYTES = * - copyline_text
bios_note:
        scrtext "  AN OPEN BIOS WRITTEN FOR KIV'S 5200   "

; ---------------------------------------------------------------------------------------
        .segment "OSDLI"
osdli:  rti

; ---------------------------------------------------------------------------------------
        .segment "VECTORS"
        .word   nmi_entry, reset, irq_entry
