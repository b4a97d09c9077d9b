; Plays a list of steady sounds on channels 1 and 2, each for HOLD frames from a vertical
; blank, then falls silent: pure tones from AUDF 255 down to 0 on every clock, the
; distortions that repeat (the 4-bit poly, the 5-bit gate on a pure tone and on the 4-bit
; poly), the joined 16-bit pair, and last a channel switched on and off at full volume
; (volume-only, a low tone, a tone above hearing). tests/e2e/test_wav_hq.py reads the list
; below from this file: keep one `tone` a line.
        .include "hw5200.inc"
        .include "sound_common.inc"

HOLD    = 32
frames  = $80
entry   = $81                           ; the list's next entry, as an offset
wait_to = $82

; AUDCTL, AUDF1, AUDC1, AUDF2, AUDC2
.macro  tone    ctl, f1, c1, f2, c2
        .byte   ctl, f1, c1, f2, c2
.endmacro

        .segment "CODE"
start:  lda     #0
        sta     frames
        sta     entry
        sta     wait_to
        start_blank_screen
        lda     #0
        sta     AUDC3
        sta     AUDC4

next:   ldx     entry
        cpx     #list_end - list
        beq     done
        lda     list, x
        sta     AUDCTL
        lda     list + 1, x
        sta     AUDF1
        lda     list + 3, x
        sta     AUDF2
        lda     list + 2, x
        sta     AUDC1
        lda     list + 4, x
        sta     AUDC2
        txa
        clc
        adc     #5
        sta     entry
        lda     wait_to
        clc
        adc     #HOLD
        sta     wait_to
:       lda     frames
        cmp     wait_to
        bne     :-
        jmp     next

done:   lda     #0
        sta     AUDC1
        sta     AUDC2
idle:   jmp     idle

vbi:    inc     frames
        sta     NMIRES
        rti

        .segment "RODATA"
list:
        tone    $00, 255, $AF, 0, 0     ; pure, 64 kHz
        tone    $00, 127, $AF, 0, 0
        tone    $00, 63, $AF, 0, 0
        tone    $00, 31, $AF, 0, 0
        tone    $00, 15, $AF, 0, 0
        tone    $00, 7, $AF, 0, 0
        tone    $00, 3, $AF, 0, 0
        tone    $00, 1, $AF, 0, 0
        tone    $00, 0, $AF, 0, 0
        tone    $01, 255, $AF, 0, 0     ; pure, 15 kHz
        tone    $01, 63, $AF, 0, 0
        tone    $01, 15, $AF, 0, 0
        tone    $01, 3, $AF, 0, 0
        tone    $01, 0, $AF, 0, 0
        tone    $40, 255, $AF, 0, 0     ; pure, 1.79 MHz
        tone    $40, 127, $AF, 0, 0
        tone    $40, 63, $AF, 0, 0
        tone    $40, 31, $AF, 0, 0
        tone    $40, 15, $AF, 0, 0
        tone    $40, 7, $AF, 0, 0
        tone    $40, 3, $AF, 0, 0
        tone    $40, 0, $AF, 0, 0
        tone    $00, 15, $CF, 0, 0      ; the 4-bit poly
        tone    $00, 3, $CF, 0, 0
        tone    $40, 255, $CF, 0, 0
        tone    $40, 100, $CF, 0, 0
        tone    $00, 15, $2F, 0, 0      ; the 5-bit gate on a pure tone
        tone    $00, 3, $2F, 0, 0
        tone    $40, 100, $2F, 0, 0
        tone    $40, 20, $2F, 0, 0
        tone    $00, 0, $4F, 0, 0       ; the 5-bit gate on the 4-bit poly
        tone    $40, 20, $4F, 0, 0
        tone    $50, $E8, $00, $07, $AF ; channels 1+2 joined, 1.79 MHz
        tone    $50, $00, $00, $01, $AF
        tone    $50, $10, $00, $00, $AF
        tone    $50, $00, $00, $00, $AF
        tone    $10, $00, $00, $01, $AF ; joined, 64 kHz
        tone    $10, $10, $00, $00, $AF
        tone    $00, 0, $1F, 0, 0       ; volume-only, on and off
        tone    $00, 0, $10, 0, 0
        tone    $00, 255, $AF, 0, 0     ; a low tone, on and off
        tone    $00, 255, $A0, 0, 0
        tone    $00, 0, $AF, 0, 0       ; a tone above hearing, on and off
        tone    $00, 0, $A0, 0, 0
list_end:
        blank_dlist

        .segment "CARTNAME"
        .byte   "TONE SCAN CART  "
        .segment "CARTVEC"
        .word   start
