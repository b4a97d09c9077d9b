; Collisions as the beam draws them: players 0 and 1 overlap on line 100 only (single-line
; player DMA), HITCLR is written early on line 98, and P1PL is read at cycle 108 of every
; line 0-255 of that frame. Under the test BIOS; results in RAM for a memory dump:
;   $3E00-$3EFF  P1PL read on line 0, 1, ... 255 (HITCLR written at the start of line 98)
;   $3F00        $A5 once done
        .include "hw5200.inc"

frames  = $80
PMBASE_PAGE = $20
PLAYER0 = PMBASE_PAGE * 256 + $400
PLAYER1 = PMBASE_PAGE * 256 + $500
OVERLAP_LINE = 100
SAMPLES = $3E00
DONE    = $3F00

        .segment "CODE"
start:  lda     #0
        sta     frames
        tax
@clear: sta     PLAYER0,x
        sta     PLAYER1,x
        inx
        bne     @clear
        lda     #$FF
        sta     PLAYER0+OVERLAP_LINE
        sta     PLAYER1+OVERLAP_LINE
        lda     #$80
        sta     HPOSP0
        sta     HPOSP1
        lda     #$36
        sta     COLPM0
        lda     #$88
        sta     COLPM1
        lda     #PMBASE_PAGE
        sta     PMBASE
        lda     #$03
        sta     GRACTL
        setword DLISTL, blank_list
        lda     #$3A                    ; display list, players and missiles single line, no playfield
        sta     DMACTL
        setword VVBLKI, vbi
        lda     #$40
        sta     NMIEN
        jsr     wait_frame
        jsr     wait_frame

@top:   lda     VCOUNT                  ; line 0 (or the end of 261): the first WSYNC ends on line 0
        bne     @top
        ldx     #0
@line:  sta     WSYNC
        lda     P1PL
        sta     SAMPLES,x
        cpx     #OVERLAP_LINE-3
        bne     @next
        sta     HITCLR                  ; early on line 98
@next:  inx
        bne     @line

        lda     #$A5
        sta     DONE
idle:   jmp     idle

        .include "probe_common.inc"

        .segment "CARTNAME"
        .byte   "HITCLR PROBE"
        .segment "CARTVEC"
        .word   start
