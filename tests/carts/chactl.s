; CHACTL as the rows are drawn: seven character rows from line 104, each of character 1
; (cell 0) and character $81 (cell 1), whose glyph is a diagonal (row r has bit r set).
; A DLI on the line before each row sets CHACTL from the table: mode 2 rows with 0
; (bit 7 shown as it is), 1 (blanked), 2 (inverted), 3 (blanked and inverted), 4 (upside
; down) and 6 (upside down and inverted), then a mode 6 row with 4. Under the test BIOS,
; whose NMI goes through VVBLKI: the handler tells the DLI from the VBI by NMIST bit 7.
        .include "hw5200.inc"

frames  = $80
row     = $81
SCREEN  = $3000
CHARSET = $2000

        .segment "CODE"
start:  lda     #0
        sta     frames
        sta     row
        ldx     #7
        lda     #$80
@glyph: sta     CHARSET+8,x             ; character 1: row r has bit r set
        lsr     a
        dex
        bpl     @glyph
        ldx     #7
        lda     #0
@empty: sta     CHARSET,x               ; character 0: empty
        dex
        bpl     @empty
        ldx     #39
@text:  sta     SCREEN,x
        dex
        bpl     @text
        lda     #$01
        sta     SCREEN
        lda     #$81
        sta     SCREEN+1
        lda     #$00
        sta     COLBK
        lda     #$46
        sta     COLPF0
        lda     #$0E
        sta     COLPF1
        lda     #$88
        sta     COLPF2
        lda     #>CHARSET
        sta     CHBASE
        setword DLISTL, rows_list
        lda     #$22                    ; the display list, normal width
        sta     DMACTL
        setword VVBLKI, nmi
        lda     #$C0
        sta     NMIEN
@spin:  jmp     @spin

nmi:    bit     NMIST
        bpl     @vbi
        pha
        txa
        pha
        ldx     row
        lda     chactl_of_row,x
        sta     CHACTL
        inc     row
        pla
        tax
        pla
        rti
@vbi:   pha
        lda     #0
        sta     row
        lda     #$07                    ; what the blank lines above leave, never drawn
        sta     CHACTL
        inc     frames
        pla
        rti

chactl_of_row:
        .byte   0, 1, 2, 3, 4, 6, 4

; Blank lines 8-103 (a DLI on the last), six mode 2 rows and a mode 6 row, then the JVB.
rows_list:
        .repeat 11
        .byte   $70
        .endrep
        .byte   $F0
        .repeat 5
        .byte   $C2
        .word   SCREEN
        .endrep
        .byte   $C2
        .word   SCREEN
        .byte   $46
        .word   SCREEN
        .byte   $41
        .word   rows_list

        .segment "CARTNAME"
        .byte   "CHACTL"
        .segment "CARTVEC"
        .word   start
