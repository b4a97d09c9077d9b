; Smallest cartridge: counts up a word at $0600 forever.
        .segment "CODE"
start:  inc     $0600
        bne     start
        inc     $0601
        jmp     start

        .segment "CARTNAME"
        .byte   "MINIMAL TEST CART"
        .segment "CARTVEC"
        .word   start
