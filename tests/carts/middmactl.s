; The playfield's DMA switched off in the middle of a line: mode 2 rows on lines 104-119
; (normal width, no players). A store whose write lands at a known cycle of line 106
; (fourteen NOPs after the WSYNC release on line 105) writes DMACTL $20 (display list on,
; playfield width none); then X counts the turns of a loop (INX, LDA VCOUNT, CMP, BEQ)
; until VCOUNT steps at cycle 111 of line 107. The cycles ANTIC no longer takes after the
; write are the processor's. The vertical blank puts DMACTL back to $22. Under the test
; BIOS; the count in RAM for a memory dump:
;   $90  the loop's turns
        .include "hw5200.inc"

frames  = $80
SCREEN  = $3000
RESULT  = $90

        .segment "CODE"
start:  lda     #0
        sta     frames
        setword DLISTL, text_list
        lda     #$22
        sta     DMACTL
        setword VVBLKI, vbi
        lda     #$40
        sta     NMIEN
frame:  jsr     wait_frame
        lda     #$22                    ; the display list, normal width
        sta     DMACTL
@line:  sta     WSYNC                   ; until line 104, read at cycle 108
        lda     VCOUNT
        cmp     #52
        bne     @line
        sta     WSYNC                   ; released on line 105
        .repeat 14
        nop
        .endrep
        lda     #$20
        sta     DMACTL                  ; line 106
        ldx     #0
@count: inx
        lda     VCOUNT
        cmp     #53
        beq     @count
        stx     RESULT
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
        .byte   "MID-LINE DMACTL"
        .segment "CARTVEC"
        .word   start
