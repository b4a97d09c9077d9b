; A 32 KiB cartridge for the headless runner: a loop counted down from 3, two marks in RAM
; on either side of the label `done`, then an idle loop. Its label file names them all.
        .segment "CODE"
start:  ldx     #3
loop:   dex
        bne     loop
        lda     #$5A
        sta     $0610
done:   inc     $0611
idle:   jmp     idle

        .segment "CARTNAME"
        .byte   "TRACE LOOP TEST CART"
        .segment "CARTVEC"
        .word   start
