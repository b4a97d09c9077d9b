; Short sounds that only exact timing keeps: six blips of two frames (33 ms) each with two
; silent frames between, then a sweep of 60 steps, one a frame, each written right after
; the vertical blank:
;   blips  channel 1 pure tone, 64 kHz clock, AUDF1 47: 665.0 Hz, volume 15
;   sweep  two frames after the last blip: AUDF1 20, 21, ... 79 (31,920 / (AUDF1 + 1) Hz)
;   then silence
; $80 counts the vertical blanks, $81 counts blips and steps.
        .include "hw5200.inc"
        .include "sound_common.inc"

frames  = $80
count   = $81

BLIPS   = 6
STEPS   = 60
FIRST_AUDF = 20

        .segment "CODE"
start:  lda     #0
        sta     frames
        start_blank_screen

        lda     #0
        sta     AUDCTL
        sta     AUDC1
        lda     #47
        sta     AUDF1
        lda     #2
        jsr     wait_frames             ; start on a vertical blank

        lda     #BLIPS
        sta     count
blip:   lda     #$AF                    ; pure tone, volume 15
        sta     AUDC1
        lda     #2
        jsr     wait_frames
        lda     #0
        sta     AUDC1
        lda     #2
        jsr     wait_frames
        dec     count
        bne     blip

        lda     #FIRST_AUDF
        sta     count
step:   lda     count
        sta     AUDF1
        lda     #$AF
        sta     AUDC1
        lda     #1
        jsr     wait_frames
        inc     count
        lda     count
        cmp     #FIRST_AUDF + STEPS
        bne     step

        lda     #0
        sta     AUDC1
idle:   jmp     idle

; Returns at the A-th vertical blank from now.
wait_frames:
        clc
        adc     frames
:       cmp     frames
        bne     :-
        rts

vbi:    inc     frames
        sta     NMIRES
        rti

        .segment "RODATA"
        blank_dlist

        .segment "CARTNAME"
        .byte   "BLIPS TEST CART"
        .segment "CARTVEC"
        .word   start
