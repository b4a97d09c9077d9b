; A full screen of mode 2 text (24 lines of 40 characters) with four players and four
; missiles over its whole height, moving one position a frame: the load for timing headless
; frames per second. Run it with the test BIOS, whose NMI the handler in render_common.inc is
; written for.
        .include "hw5200.inc"
        .include "render_common.inc"

PM      = $1000                 ; PMBASE $10, single-line areas
SCREEN  = $2000

        .segment "CODE"
start:  jsr     init_render_common
        ldx     #0
@fill:  txa                     ; screen codes 0-7 and their inverses
        and     #$87
        sta     SCREEN,x
        sta     SCREEN+$100,x
        sta     SCREEN+$200,x
        sta     SCREEN+$300,x
        lda     #$5A            ; missiles and players 0-3 on every line
        sta     PM+$300,x
        sta     PM+$400,x
        sta     PM+$500,x
        sta     PM+$600,x
        sta     PM+$700,x
        inx
        bne     @fill
        ldx     #3
@col:   lda     colours,x
        sta     COLPM0,x
        txa
        sta     SIZEP0,x
        dex
        bpl     @col
        lda     #$0E
        sta     COLPF1
        lda     #$92
        sta     COLBK
        lda     #>PM
        sta     PMBASE
        lda     #3
        sta     GRACTL
        setword DLISTL, dlist
        lda     #$3E
        sta     DMACTL
        lda     #$40
        sta     NMIEN
        cli
forever:
        jmp     forever

vbi_hook:
        sta     HITCLR
        ldx     #7
        lda     frames
@pos:   sta     HPOSP0,x        ; HPOSP0-3 and HPOSM0-3
        clc
        adc     #24
        dex
        bpl     @pos
        rts

        .segment "RODATA"
colours:
        .byte   $36, $7A, $B8, $FA

dlist:  .byte   $70, $70, $70
        .byte   $42
        .word   SCREEN
        .repeat 23
        .byte   $02
        .endrepeat
        .byte   $41
        .word   dlist

dli_addr:
dli_value:

        .segment "CARTNAME"
        .byte   "TEXT AND PLAYERS"
        .segment "CARTVEC"
        .word   start
