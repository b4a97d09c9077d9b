; What the accurate profile changes, seen from a cartridge: a music player's writes to
; POKEY at $EB00 (a pure tone, AUDF1 47, volume 15), a decimal score of 99 + 99 kept at
; $0400-$0401 (low byte first), three reads of unmapped addresses, and a timing loop
; whose iterations in one frame are counted at $0402-$0403, which real cycle counts
; change. Then it counts frames at $80 forever.
        .include "hw5200.inc"

frames  = $80
count   = $0402

        .segment "CODE"
start:  lda     #0
        sta     frames
        sta     count
        sta     count+1
        setword VVBLKI, vbi
        lda     #$40                    ; VBI only, no display
        sta     NMIEN

        lda     #0
        sta     $EB08                   ; AUDCTL, at POKEY's $EB00 page
        lda     #47
        sta     $EB00                   ; AUDF1
        lda     #$AF                    ; pure tone, volume 15
        sta     $EB01                   ; AUDC1

        sed
        clc
        lda     #$99
        adc     #$99
        sta     $0400
        lda     #0
        adc     #0
        sta     $0401
        cld

        lda     $D500                   ; unmapped
        ora     $E000                   ; unmapped
        and     $C100                   ; unmapped

        lda     frames                  ; count loop passes between two vertical blanks
wait1:  cmp     frames
        beq     wait1
        lda     frames
timing: inc     count
        bne     same
        inc     count+1
same:   cmp     frames
        beq     timing

idle:   jmp     idle

vbi:    inc     frames
        rti

        .segment "CARTNAME"
        .byte   "ACCURATE PROFILE"
        .segment "CARTVEC"
        .word   start
