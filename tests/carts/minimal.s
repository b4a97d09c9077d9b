; A 32 KiB cartridge: marks RAM so a test can tell it ran, then counts at $0600 forever.
        .segment "CODE"
start:  lda     #$32
        sta     $0610
        lda     $4000
        sta     $0611
loop:   inc     $0600
        bne     loop
        inc     $0601
        jmp     loop

        .segment "CARTNAME"
        .byte   "MINIMAL TEST CART"
        .segment "CARTVEC"
        .word   start
