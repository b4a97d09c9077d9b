; Fine scrolling and line widths on mode 2 text, each line loading the same 48 bytes:
; rows 16-23 an unscrolled reference line; 26-41 a run scrolled with VSCROL 3 (5 rows of
; glyph rows 3-7, 8 rows, then 3 rows of glyph rows 0-2 on the line that ends it) and
; 42-49 a plain line after it; 52-59 HSCROL 5 on a normal line (x 10, 48 bytes). Display-
; list interrupts then switch DMACTL: 62-69 narrow, 72-79 narrow with HSCROL, 82-89 wide,
; 92-99 wide with HSCROL (clipped at x 383), 102-109 normal again.
        .include "hw5200.inc"
        .include "render_common.inc"

        .segment "CODE"
start:  jsr     init_render_common
        lda     #$92
        sta     COLBK
        lda     #$0E
        sta     COLPF1
        lda     #3
        sta     VSCROL
        lda     #5
        sta     HSCROL
        setword DLISTL, dlist
        lda     #$22
        sta     DMACTL
        lda     #$C0
        sta     NMIEN
        cli
forever:
        jmp     forever

vbi_hook:
        lda     #$22
        sta     DMACTL
        rts

        .segment "RODATA"
SEP     = $10                   ; two blank rows
SEP_DLI = $90

dlist:  .byte   $70, $70
        .byte   $42
        .word   text
        .byte   SEP
        .byte   $62             ; vertically scrolled run: first line
        .word   text
        .byte   $62
        .word   text
        .byte   $42             ; the line that ends the run
        .word   text
        .byte   $42
        .word   text
        .byte   SEP
        .byte   $52             ; horizontally scrolled
        .word   text
        .byte   SEP_DLI         ; DMACTL narrow
        .byte   $42
        .word   text
        .byte   SEP
        .byte   $52
        .word   text
        .byte   SEP_DLI         ; DMACTL wide
        .byte   $42
        .word   text
        .byte   SEP
        .byte   $52
        .word   text
        .byte   SEP_DLI         ; DMACTL normal
        .byte   $42
        .word   text
        .byte   $41
        .word   dlist

dli_addr:
        .word   DMACTL, DMACTL, DMACTL
dli_value:
        .byte   $21, $23, $22

text:   .repeat 6
        .byte   5, 6, 7, 4, $85, $86, $87, $84
        .endrepeat

        .segment "CARTNAME"
        .byte   "FINE SCROLL TEST"
        .segment "CARTVEC"
        .word   start
