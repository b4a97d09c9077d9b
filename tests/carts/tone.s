; Plays three sounds of known registers, timed by the vertical blank, then falls silent:
;   frames   0-59   channel 1 pure tone, 64 kHz clock, AUDF1 47: 1,787,520 / (2 * 48 * 28) = 665.0 Hz
;   frames  60-119  channels 1+2 joined at 1.79 MHz, $07E8: 1,787,520 / (2 * ($07E8 + 7)) = 440.06 Hz
;   frames 120-149  channel 1 17-bit noise, 64 kHz clock, AUDF1 10
;   from frame 150  silence
; $80 counts the vertical blanks.
        .include "hw5200.inc"
        .include "sound_common.inc"

frames  = $80

        .segment "CODE"
start:  lda     #0
        sta     frames
        start_blank_screen

        lda     #0
        sta     AUDCTL
        lda     #47
        sta     AUDF1
        lda     #$AF                    ; pure tone, volume 15
        sta     AUDC1
        lda     #60
        jsr     wait_until

        lda     #0
        sta     AUDC1
        lda     #$50                    ; channel 1 at 1.79 MHz, channels 1+2 joined
        sta     AUDCTL
        lda     #$E8
        sta     AUDF1
        lda     #$07
        sta     AUDF2
        lda     #$AF
        sta     AUDC2
        lda     #120
        jsr     wait_until

        lda     #0
        sta     AUDC2
        sta     AUDCTL
        lda     #10
        sta     AUDF1
        lda     #$8F                    ; 17-bit noise, no 5-bit gate, volume 15
        sta     AUDC1
        lda     #150
        jsr     wait_until

        lda     #0
        sta     AUDC1
idle:   jmp     idle

; Returns once the frame counter has reached A.
wait_until:
        cmp     frames
        beq     :+
        bcs     wait_until
:       rts

vbi:    inc     frames
        sta     NMIRES
        rti

        .segment "RODATA"
        blank_dlist

        .segment "CARTNAME"
        .byte   "TONE TEST CART"
        .segment "CARTVEC"
        .word   start
