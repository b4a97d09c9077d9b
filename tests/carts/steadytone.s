; Sets up one steady tone and never touches POKEY again: AUDCTL 0 (64 kHz clock), channel 1
; AUDF1 47, a pure tone at volume 15: 1,787,520 / (2 * 48 * 28) = 665.0 Hz. A game that
; stops and resumes keeps sounding only if the sound registers survive the stop.
        .include "hw5200.inc"
        .include "sound_common.inc"

        .segment "CODE"
start:  start_blank_screen
        lda     #0
        sta     AUDCTL
        lda     #47
        sta     AUDF1
        lda     #$AF                    ; pure tone, volume 15
        sta     AUDC1
idle:   jmp     idle

vbi:    sta     NMIRES
        rti

        .segment "RODATA"
        blank_dlist

        .segment "CARTNAME"
        .byte   "STEADY TONE CART"
        .segment "CARTVEC"
        .word   start
