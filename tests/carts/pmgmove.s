; Four players and four missiles moving over a playfield of colour stripes and text, with
; the collision latches of each frame shown as 4 x 4 blocks on two mode 9 lines at the
; bottom. Single-line player/missile data fetched from memory at PMBASE $10.
; Rows: 0-23 blank, 24-31 text, 32-111 ten mode 8 stripe lines (COLBK, COLPF0, COLPF1,
; COLPF2), 112-119 text, 120-123 M0PF-M3PF and P0PF-P3PF, 124-127 M0PL-M3PL and P0PL-P3PL.
; Player 0 moves right and player 1 left on crossing rows; player 2 crosses the stripes;
; the missiles run through the standing quadruple-width player 3.
        .include "hw5200.inc"
        .include "render_common.inc"

PM      = $1000                 ; PMBASE $10
MISSILES = PM + $300
PLAYER0 = PM + $400
PLAYER1 = PM + $500
PLAYER2 = PM + $600
PLAYER3 = PM + $700
LATCHES_PF = $2000              ; ten bytes each
LATCHES_PL = $2010

        .segment "CODE"
start:  jsr     init_render_common
        ldx     #8
@col:   lda     colours,x
        sta     COLPM0,x
        dex
        bpl     @col
        ldx     #7
@shape: lda     ball,x
        sta     PLAYER0+40,x
        lda     cross,x
        sta     PLAYER1+44,x
        sta     PLAYER2+70,x
        sta     PLAYER2+78,x
        lda     ball,x
        sta     PLAYER3+116,x
        dex
        bpl     @shape
        lda     #$FF
        ldx     #5
@miss:  sta     MISSILES+118,x
        dex
        bpl     @miss
        lda     #$FF
        sta     PLAYER3+124
        sta     PLAYER3+125
        sta     PLAYER3+126
        sta     PLAYER3+127
        lda     #0
        sta     SIZEP0
        lda     #1
        sta     SIZEP1
        lda     #2
        sta     SIZEP2
        lda     #3
        sta     SIZEP3
        lda     #$E4            ; missile 3 size 3, 2 size 2, 1 size 1, 0 size 0
        sta     SIZEM
        lda     #120
        sta     HPOSP3
        jsr     place_movers
        lda     #>PM
        sta     PMBASE
        lda     #3
        sta     GRACTL
        setword DLISTL, dlist
        lda     #$3E            ; single line, players, missiles, normal width
        sta     DMACTL
        lda     #$40
        sta     NMIEN
        cli
forever:
        jmp     forever

; The latches of the frame just shown go on screen, then HITCLR starts the next frame.
vbi_hook:
        ldx     #7
@copy:  lda     M0PF,x
        sta     LATCHES_PF,x
        lda     M0PL,x
        sta     LATCHES_PL,x
        dex
        bpl     @copy
        sta     HITCLR
place_movers:
        lda     frames
        asl     a
        clc
        adc     #48
        sta     HPOSP0
        lda     frames
        asl     a
        sta     ptr
        lda     #200
        sec
        sbc     ptr
        sta     HPOSP1
        lda     frames
        clc
        adc     #80
        sta     HPOSP2
        ldx     #0
        lda     frames
        clc
        adc     #60
@m:     sta     HPOSM0,x
        adc     #10
        inx
        cpx     #4
        bne     @m
        rts


        .segment "RODATA"
; COLPM0-COLPM3, COLPF0-COLPF3, COLBK
colours:
        .byte   $36, $7A, $B8, $FA, $28, $0E, $C6, $46, $00
ball:   .byte   $3C, $7E, $FF, $FF, $FF, $FF, $7E, $3C
cross:  .byte   $18, $18, $18, $FF, $FF, $18, $18, $18

dlist:  .byte   $70, $70, $70
        .byte   $42
        .word   text
        .repeat 10
        .byte   $48
        .word   stripes
        .endrepeat
        .byte   $42
        .word   text
        .byte   $49
        .word   LATCHES_PF
        .byte   $49
        .word   LATCHES_PL
        .byte   $41
        .word   dlist

dli_addr:
dli_value:

stripes:
        .byte   $1B, $1B, $1B, $1B, $1B, $1B, $1B, $1B, $1B, $1B
text:   .repeat 13
        .byte   5, 6, 7
        .endrepeat
        .byte   0

        .segment "CARTNAME"
        .byte   "PLAYER MOVE TEST"
        .segment "CARTVEC"
        .word   start
