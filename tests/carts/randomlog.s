; RANDOM and noise: the main loop writes RANDOM into the page at $1000 over and over; the
; vertical blank shows the page's first 40 values as text and sounds the 17-bit noise on
; channel 1 at a pitch taken from RANDOM. So the memory, the picture and the sound all
; follow the random generator and the noise table.
        .include "hw5200.inc"

page        = $1000
screen_ram  = $1800

        .segment "CODE"
start:  setword VVBLKI, vbi
        setword DLISTL, dlist
        lda     #$F8
        sta     CHBASE
        lda     #$0E                    ; light text on blue
        sta     COLPF1
        lda     #$94
        sta     COLPF2
        lda     #$22                    ; normal playfield, display-list fetch on
        sta     DMACTL
        lda     #$8F                    ; 17-bit noise, volume 15
        sta     AUDC1
        lda     #$40                    ; VBI
        sta     NMIEN
        ldx     #0
loop:   lda     RANDOM
        sta     page,x
        inx
        jmp     loop

vbi:    pha
        tya
        pha
        ldy     #39
:       lda     page,y
        and     #$3F
        sta     screen_ram,y
        dey
        bpl     :-
        lda     RANDOM
        sta     AUDF1
        sta     NMIRES
        pla
        tay
        pla
        rti

        .segment "RODATA"
dlist:  .byte   $70, $70, $70
        .byte   $42
        .word   screen_ram
        .byte   $41
        .word   dlist

        .segment "CARTNAME"
        .byte   "RANDOM LOG TEST CART"
        .segment "CARTVEC"
        .word   start
