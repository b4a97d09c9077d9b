; Probe of the project's BIOS (rom/kivbios.s), run headless through it; the results land in
; RAM at $3F00 for a memory dump. Its year byte $BFFD is $FF, so the BIOS skips the title.
; First entry: fills all RAM with $A5, marks CHACTL and jumps through the reset vector, so
; that the second entry finds out what the BIOS reset left. ORA reads the memory image
; directly on this machine, which lets the probe see the stored CHACTL and NMIEN bytes.
;   $3F00 S at entry        $3F01 status at entry     $3F02 RTCLOK low at entry
;   $3F03 RTCLOK low when CRITIC was set (60)  $3F04 NMIEN as the BIOS left it
;   $3F10.. key values passed through VKYBDF, $3F0F their count
;   $3F20 DLIs seen through VDSLST    $3F21 deferred VBIs seen through VVBLKD
;   $3F30 times the main loop found A, X or Y changed by an interrupt
        .include "hw5200.inc"

RESULTS   = $3F00
KEY_COUNT = RESULTS + $0F
KEYS      = RESULTS + $10
DLI_COUNT = RESULTS + $20
VBI_COUNT = RESULTS + $21
BAD_REGS  = RESULTS + $30

        .segment "CODE"
entry:  tsx
        php
        lda     #0
        ora     CHACTL              ; image byte: 0 on the first entry
        bne     second_entry
        lda     #1
        sta     CHACTL
        lda     #0                  ; no VBI while its vectors are overwritten
        sta     NMIEN
        lda     #$A5
        ldx     #0
        stx     $FE
        ldy     #$3F
        sty     $FF
        ldy     #0
@fill:  sta     ($FE),y
        iny
        bne     @fill
        dec     $FF
        bne     @fill
@zero:  sta     $00,x               ; page 0 last: the pointer lived there
        inx
        bne     @zero
        jmp     ($FFFC)

second_entry:
        stx     RESULTS
        pla
        sta     RESULTS + 1
        lda     RTCLOKL
        sta     RESULTS + 2
        lda     #0
        ora     NMIEN
        sta     RESULTS + 4
        lda     #1
        sta     CRITIC
        lda     #<on_dli
        sta     VDSLST
        lda     #>on_dli
        sta     VDSLST + 1
        lda     #<on_vbi
        sta     VVBLKD
        lda     #>on_vbi
        sta     VVBLKD + 1
        lda     #<on_key
        sta     VKYBDF
        lda     #>on_key
        sta     VKYBDF + 1
        setword SDLSTL, probe_dl
        ldx     #8
@colour:
        lda     probe_colours,x
        sta     PCOLR0,x
        dex
        bpl     @colour
        lda     #0
        sta     CRITIC
        lda     #$40
        sta     POKMSK
        sta     IRQEN
        lda     #$C0
        sta     NMIEN
        cli
spin:   lda     #$5A
        ldx     #$A5
        ldy     #$3C
@check: cmp     #$5A
        bne     @bad
        cpx     #$A5
        bne     @bad
        cpy     #$3C
        beq     @check
@bad:   inc     BAD_REGS
        jmp     spin

; The DLI handler finds only the processor's return state on the stack; the VBI and key
; handlers are entered with A, X and Y pushed by the BIOS and leave through XITVBL.
on_dli: inc     DLI_COUNT
        rti

; RTCLOK 40: attract mode on. RTCLOK 60: CRITIC set, after which the BIOS VBI should stop
; copying shadows and calling this handler.
on_vbi: inc     VBI_COUNT
        lda     RTCLOKL
        cmp     #40
        bne     @not_attract
        lda     #$80
        sta     ATRACT
@not_attract:
        lda     RTCLOKL
        cmp     #60
        bne     @done
        sta     RESULTS + 3
        lda     #1
        sta     CRITIC
@done:  jmp     XITVBL

on_key: ldx     KEY_COUNT
        sta     KEYS,x
        inc     KEY_COUNT
        jmp     XITVBL

        .segment "RODATA"
probe_colours:                      ; PCOLR0-3, COLOR0-4
        .byte   $21, $22, $23, $24, $11, $12, $13, $14, $15
probe_dl:
        .byte   $70, $F0            ; a DLI at the end of the second blank group
        .byte   $41
        .word   probe_dl

        .segment "CARTNAME"
        .byte   "BIOS PROBE"
        .segment "CARTINFO"
        .byte   $00, $FF            ; year $FF: no title
        .segment "CARTVEC"
        .word   entry
