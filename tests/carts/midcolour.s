; A background colour change in the middle of a line: on blank display lines, COLBK goes
; from $00 to $46 by a store whose write lands at a known cycle of line 102 (twenty NOPs
; after the WSYNC release on line 101), every frame; the screenshot shows where the line
; is split. Under the test BIOS.
        .include "hw5200.inc"

frames  = $80
OLD     = $00
NEW     = $46
DELAY_NOPS = 20

        .segment "CODE"
start:  lda     #0
        sta     frames
        setword DLISTL, blank_list
        lda     #$22                    ; the display list, normal width
        sta     DMACTL
        setword VVBLKI, vbi
        lda     #$40
        sta     NMIEN
frame:  jsr     wait_frame
        lda     #OLD
        sta     COLBK
@line:  sta     WSYNC                   ; until line 100, read at cycle 108
        lda     VCOUNT
        cmp     #50
        bne     @line
        sta     WSYNC                   ; released on line 101
        .repeat DELAY_NOPS
        nop
        .endrep
        lda     #NEW
        sta     COLBK
        jmp     frame

        .include "probe_common.inc"

        .segment "CARTNAME"
        .byte   "MID-LINE COLOUR"
        .segment "CARTVEC"
        .word   start
