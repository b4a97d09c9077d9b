; The display list and the DLI routine of dlibars.c, in the console's usual form: entered
; through VDSLST with only the return address and status on the stack, it saves A and X,
; waits for the end of the line and gives the next band its background colour.
        .export _bars_list, _dli, _dli_count
        .include "atari5200.inc"

BANDS = 12

        .bss
_dli_count:
        .res    2
band:   .res    1

        .rodata
; 24 blank rows, then twelve bands of 16 blank rows, each ending with a DLI.
_bars_list:
        .byte   $70, $70, $70
        .repeat BANDS
        .byte   $70, $F0
        .endrepeat
        .byte   $41
        .word   _bars_list

band_colours:
        .byte   $16, $26, $36, $46, $56, $66, $76, $86, $96, $A6, $B6, $C6

        .code
_dli:   pha
        txa
        pha
        ldx     band
        lda     band_colours,x
        sta     WSYNC
        sta     COLBK
        inx
        cpx     #BANDS
        bne     @next
        ldx     #0
@next:  stx     band
        inc     _dli_count
        bne     @done
        inc     _dli_count + 1
@done:  pla
        tax
        pla
        rti
