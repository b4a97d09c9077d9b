; What a program can measure of the beam and of ANTIC's DMA, under the test BIOS, with the
; results in RAM for a memory dump:
;   $3F00-$3F11  passes of a 14-cycle counting loop (18 when the low byte wraps) in one
;                whole frame, low byte first, for each display of `dmactls` and `lists`:
;                0 off, 1 mode 2, 2 mode 2 with players and missiles (single line), 3 the
;                same double line, 4 mode 2 narrow, 5 mode F, 6 mode 6, 7 mode 2 with
;                HSCROL, 8 mode 2 wide
;   $3F20-$3F25  VCOUNT's step (0 or 1) read d = 0, 2, 3, 4, 5, 6 cycles after the first
;                instruction that follows a WSYNC on an odd line
;   $3F30        VCOUNT read early in the DLI of the list $70 $70 $70 $F0
;   $3F31        NMIST in that DLI
;   $3F32        NMIST late in a frame whose VBI NMIEN masked; $3F33 after NMIRES
;   $3F3F        $A5 once everything is done
;   $3000-$3105  VCOUNT read once a line for 262 lines
        .include "hw5200.inc"

frames  = $80
last    = $81
index   = $82
count   = $84
PASSES  = $3F00
STEPS   = $3F20
DLI_VCOUNT = $3F30
DLI_NMIST  = $3F31
MASKED_NMIST = $3F32
RESET_NMIST  = $3F33
DONE    = $3F3F
SAMPLES = $3000
SCREEN  = $2000
CONFIGS = 9

        .segment "CODE"
start:  lda     #0
        sta     frames
        setword VVBLKI, nmi
        lda     #$40
        sta     NMIEN

; ---- A: a frame's processor cycles under each display ----------------------------------
        ldx     #0
@config:
        stx     index
        jsr     wait_frame
        ldx     index
        lda     dmactls,x
        sta     DMACTL
        txa
        asl     a
        tay
        lda     lists,y
        sta     DLISTL
        lda     lists+1,y
        sta     DLISTH
        jsr     wait_frame              ; a whole frame shown with the new display
        lda     #0
        sta     count
        sta     count+1
        lda     frames
@pass:  inc     count                   ; 5 + 3 + 3 + 3 cycles a pass
        bne     @same
        inc     count+1
@same:  cmp     frames
        beq     @pass
        lda     index
        asl     a
        tax
        lda     count
        sta     PASSES,x
        lda     count+1
        sta     PASSES+1,x
        ldx     index
        inx
        cpx     #CONFIGS
        bne     @config

        lda     #0
        sta     DMACTL

; ---- B: WSYNC's release against VCOUNT's step --------------------------------------------
        .macro  step_probe slot, nops, bits
        .local  @even
        jsr     wait_frame
@even:  sta     WSYNC                   ; until VCOUNT has just moved: an even line
        lda     VCOUNT
        cmp     last
        sta     last
        beq     @even
        sta     WSYNC                   ; released on the odd line after it
        .repeat nops
        nop
        .endrep
        .repeat bits
        bit     last
        .endrep
        lda     VCOUNT
        sec
        sbc     last
        sta     STEPS+slot
        .endmacro
        step_probe 0, 0, 0
        step_probe 1, 1, 0
        step_probe 2, 0, 1
        step_probe 3, 2, 0
        step_probe 4, 1, 1
        step_probe 5, 3, 0

; ---- C: VCOUNT once a line over a frame ---------------------------------------------------
        jsr     wait_frame
@top:   lda     VCOUNT
        bne     @top
        ldx     #0
@low:   sta     WSYNC
        lda     VCOUNT
        sta     SAMPLES,x
        inx
        bne     @low
@high:  sta     WSYNC
        lda     VCOUNT
        sta     SAMPLES+256,x
        inx
        cpx     #262-256
        bne     @high

; ---- D: the DLI's line, and NMIST ---------------------------------------------------------
        jsr     wait_frame
        setword DLISTL, dli_list
        lda     #$22
        sta     DMACTL
        lda     #$C0
        sta     NMIEN
        jsr     wait_frame
        jsr     wait_frame
        lda     #0
        sta     NMIEN
        sta     DMACTL
        sta     NMIRES
@early: lda     VCOUNT                  ; into the next frame
        cmp     #100
        bne     @early
@late:  lda     VCOUNT                  ; past its VBI on line 248, which NMIEN masks
        cmp     #126
        bne     @late
        lda     NMIST
        sta     MASKED_NMIST
        sta     NMIRES
        lda     NMIST
        sta     RESET_NMIST

        lda     #$A5
        sta     DONE
idle:   jmp     idle


nmi:    bit     NMIST
        bpl     @vbi
        pha
        lda     VCOUNT
        sta     DLI_VCOUNT
        lda     NMIST
        sta     DLI_NMIST
        pla
        rti
@vbi:   jmp     vbi

        .include "probe_common.inc"

dmactls:
        .byte   $00, $22, $3E, $2E, $21, $22, $22, $22, $23
lists:  .word   text_list, text_list, text_list, text_list, text_list, map_list, mode6_list, scroll_list, text_list

; 29 rows of mode 2 (lines 8-239), then the JVB on line 240.
text_list:
        .byte   $42
        .word   SCREEN
        .repeat 28
        .byte   $02
        .endrep
        .byte   $41
        .word   text_list

; 232 lines of mode F, then the JVB.
map_list:
        .byte   $4F
        .word   SCREEN
        .repeat 231
        .byte   $0F
        .endrep
        .byte   $41
        .word   map_list

; 29 rows of mode 6.
mode6_list:
        .byte   $46
        .word   SCREEN
        .repeat 28
        .byte   $06
        .endrep
        .byte   $41
        .word   mode6_list

; 29 rows of mode 2 with horizontal scrolling, which fetches the next wider width's bytes.
scroll_list:
        .byte   $52
        .word   SCREEN
        .repeat 28
        .byte   $12
        .endrep
        .byte   $41
        .word   scroll_list

dli_list:
        .byte   $70, $70, $70, $F0
        .byte   $41
        .word   dli_list

        .segment "CARTNAME"
        .byte   "BEAM PROBE"
        .segment "CARTVEC"
        .word   start
