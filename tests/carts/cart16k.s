; A 16 KiB cartridge: its file is seen at $6000-$9FFF and its upper half again at
; $A000-$BFFF. It marks RAM so a test can tell it ran, then counts at $0600.
        .segment "LOWDATA"
        .byte   $16                     ; file offset 0, lands at $6000

        .segment "CODE"
start:  lda     #$16
        sta     $0610
        lda     $6000
        sta     $0611
loop:   inc     $0600
        bne     loop
        inc     $0601
        jmp     loop

        .segment "CARTNAME"
        .byte   "16K TEST CART"
        .segment "CARTVEC"
        .word   start
