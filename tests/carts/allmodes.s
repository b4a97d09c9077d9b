; Every playfield mode on one screen, each on its own data with LMS and separated by two
; blank rows: the character modes 2-7 on a line of letters, patterns and inverse and
; colour-selected codes, the bitmap modes 8-14 on one byte pattern, and mode 15 in its four
; GTIA modes, PRIOR being switched by display-list interrupts between pairs of lines.
        .include "hw5200.inc"
        .include "render_common.inc"

        .segment "CODE"
start:  jsr     init_render_common
        lda     #$92
        sta     COLBK
        lda     #$28
        sta     COLPF0
        lda     #$0E
        sta     COLPF1
        lda     #$C6
        sta     COLPF2
        lda     #$46
        sta     COLPF3
        ldx     #3
@pm:    lda     pm_colours,x
        sta     COLPM0,x
        dex
        bpl     @pm
        lda     #0
        sta     PRIOR
        setword DLISTL, dlist
        lda     #$22            ; normal width, display-list DMA
        sta     DMACTL
        lda     #$C0
        sta     NMIEN
        cli
forever:
        jmp     forever

vbi_hook:
        lda     #0
        sta     PRIOR
        rts


        .segment "RODATA"
pm_colours:
        .byte   $1A, $3A, $5A, $7A

SEP = $10                       ; two blank rows

dlist:  .byte   $70, $70
        .byte   $42
        .word   chars40
        .byte   SEP, $43
        .word   chars40
        .byte   SEP, $44
        .word   chars40
        .byte   SEP, $45
        .word   chars40
        .byte   SEP, $46
        .word   chars20
        .byte   SEP, $47
        .word   chars20
        .byte   SEP, $48
        .word   bits40
        .byte   SEP, $49
        .word   bits40
        .byte   SEP, $4A
        .word   bits40
        .byte   SEP, $4B
        .word   bits40
        .byte   SEP, $4C
        .word   bits40
        .byte   $4C
        .word   bits40
        .byte   SEP, $4D
        .word   bits40
        .byte   SEP, $4E
        .word   bits40
        .byte   $4E
        .word   bits40
        .byte   SEP, $4F
        .word   bits40
        .byte   $CF             ; DLI: PRIOR $40 from the next line on
        .word   bits40
        .byte   SEP, $4F
        .word   nibbles40
        .byte   $CF             ; DLI: PRIOR $80
        .word   nibbles40
        .byte   SEP, $4F
        .word   nibbles40
        .byte   $CF             ; DLI: PRIOR $C0
        .word   nibbles40
        .byte   SEP, $4F
        .word   nibbles40
        .byte   $4F
        .word   nibbles40
        .byte   $41
        .word   dlist

dli_addr:
        .word   PRIOR, PRIOR, PRIOR
dli_value:
        .byte   $40, $80, $C0

chars40:
        .byte   5, 6, 7, 0, $85, $86, $87, 0, 1, 2, 3, 4, $81, $82, $83, $84, 0, $45, $46, $47
        .byte   $C5, $C6, $C7, 0, 3, 3, $43, $83, $C3, 0, 1, $41, $81, $C1, 0, 4, 4, 0, 2, $82
chars20:
        .byte   5, 6, 7, 0, $45, $46, $47, 0, $85, $86, $87, 0, $C5, $C6, $C7, 0, 1, $41, $81, $C1
bits40:
        .byte   $1B, $E4, $FF, $00, $55, $AA, $0F, $F0, $1B, $E4, $80, $01, $C3, $3C, $99, $66
        .byte   $1B, $E4, $FF, $00, $55, $AA, $0F, $F0, $1B, $E4, $80, $01, $C3, $3C, $99, $66
        .byte   $1B, $E4, $FF, $00, $55, $AA, $0F, $F0
nibbles40:
        .byte   $01, $23, $45, $67, $89, $AB, $CD, $EF, $01, $23, $45, $67, $89, $AB, $CD, $EF
        .byte   $01, $23, $45, $67, $89, $AB, $CD, $EF, $01, $23, $45, $67, $89, $AB, $CD, $EF
        .byte   $01, $23, $45, $67, $89, $AB, $CD, $EF

        .segment "CARTNAME"
        .byte   "ALL MODES TEST"
        .segment "CARTVEC"
        .word   start
