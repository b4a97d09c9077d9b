; A 40 KiB bank-switched cartridge that switches banks by reads and by writes and records
; what it then sees at $0600-$060B; $0610 = $40 when it is done.
;
; Each bank starts with its id ($A0-$A3 for $4000, $B0-$B3 for $5000), then a routine that
; loads the id into A, so that running code in a bank shows which bank the processor fetches
; from. At $xFF6-$xFF9 a bank holds id+1 .. id+4: what a switching read returns.

.macro  bank segname, id
        .segment segname
        .byte   id
        lda     #id
        rts
        .res    $0FF6 - 4, $EA
        .byte   id + 1, id + 2, id + 3, id + 4
.endmacro

        bank    "BANKA0", $A0
        bank    "BANKA1", $A1
        bank    "BANKA2", $A2
        bank    "BANKA3", $A3
        bank    "BANKB0", $B0
        bank    "BANKB1", $B1
        bank    "BANKB2", $B2
        bank    "BANKB3", $B3

        .segment "CODE"
start:  lda     $4000                   ; banks 0 after reset
        sta     $0600
        lda     $5000
        sta     $0601
        lda     $4FF7                   ; a read selects bank 1 ...
        sta     $0602                   ; ... and returns that bank's byte
        lda     $4000
        sta     $0603
        sta     $4FF9                   ; a write selects bank 3
        lda     $4000
        sta     $0604
        jsr     $4001                   ; code fetched from the bank now shown
        sta     $0605
        lda     $5FF8                   ; the second window on its own: bank 2 ...
        lda     $5000
        sta     $0606
        stx     $5FF6                   ; ... then bank 0, by a store of X
        lda     $5000
        sta     $0607
        lda     $4000                   ; the first window kept bank 3
        sta     $0608
        inc     $4FF6                   ; read-modify-write goes to the image: no switch
        lda     $4000
        sta     $0609
        lda     $8000                   ; the fixed 8K at $8000 and $A000
        sta     $060A
        lda     $A000
        sta     $060B
        lda     #$40
        sta     $0610
done:   jmp     done

        .segment "CARTNAME"
        .byte   "BANK SWITCH TEST"
        .segment "CARTVEC"
        .word   start
