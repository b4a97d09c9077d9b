; A character set change in the middle of a text row: mode 2 rows of character 1 on lines
; 104-119 (normal width, no players), whose glyph is solid in the set at $2000 and empty in
; the set at $2400. CHBASE is $20 from the vertical blank on, and a store whose write lands
; at a known cycle of line 106 (eighteen NOPs after the WSYNC release on line 105) makes it
; $24: the cells ANTIC reads after the write show the empty glyph, from line 106 on. Under
; the test BIOS.
        .include "hw5200.inc"

frames  = $80
SCREEN  = $3000
SET_A   = $2000
SET_B   = $2400

        .segment "CODE"
start:  lda     #0
        sta     frames
        ldx     #7
@glyph: lda     #$FF
        sta     SET_A+8,x               ; character 1: solid in set A
        lda     #0
        sta     SET_B+8,x               ; and empty in set B
        dex
        bpl     @glyph
        ldx     #79
        lda     #1
@text:  sta     SCREEN,x
        dex
        bpl     @text
        lda     #$00
        sta     COLBK
        lda     #$0E
        sta     COLPF1
        setword DLISTL, text_list
        lda     #$22                    ; the display list, normal width
        sta     DMACTL
        setword VVBLKI, vbi
        lda     #$40
        sta     NMIEN
frame:  jsr     wait_frame
        lda     #>SET_A
        sta     CHBASE
@line:  sta     WSYNC                   ; until line 104, read at cycle 108
        lda     VCOUNT
        cmp     #52
        bne     @line
        sta     WSYNC                   ; released on line 105
        .repeat 18
        nop
        .endrep
        lda     #>SET_B
        sta     CHBASE
        jmp     frame

        .include "probe_common.inc"

; Blank lines 8-103, two mode 2 rows (104-111, 112-119), then the JVB.
text_list:
        .repeat 12
        .byte   $70
        .endrep
        .byte   $42
        .word   SCREEN
        .byte   $02
        .byte   $41
        .word   text_list

        .segment "CARTNAME"
        .byte   "MID-LINE CHBASE"
        .segment "CARTVEC"
        .word   start
