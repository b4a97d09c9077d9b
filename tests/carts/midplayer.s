; Players and collisions as the beam draws them, on blank display lines with player DMA on
; and the players' graphics taken from the GRAFP registers (GRACTL 0). Every frame:
;   line 102  HPOSP0 written $40 -> $A0 at colour clock 100, after player 0's first copy
;             (colour clocks 64-71) and ahead of the beam's $A0: player 0 shows twice
;   line 104  GRAFP1 written $FF -> $00 at colour clock 112, inside player 1 (quadruple
;             width, colour clocks 96-127): its left half shows
;   then      players 0 and 1 overlap at colour clocks 160-167, players 2 and 3 at 80-87
;   line 110  HITCLR at colour clock 52, P3PL read at 62 and at 118 (before and after the
;             80-87 overlap), P1PL at 140 and after WSYNC (before and after 160-167)
;   line 112  HITCLR at colour clock 118, between the two overlaps; P3PL and P1PL read
;             after WSYNC
;   line 114  COLBK written $00 -> $46 at colour clock 120, between the overlaps, and back
;             after WSYNC: the players right of it stay over the new background
; Under the test BIOS; the reads in RAM for a memory dump, each frame:
;   $90-$93  line 110: P3PL at 62, P3PL at 118, P1PL at 140, P1PL after WSYNC
;   $94-$95  line 112: P3PL and P1PL after WSYNC
        .include "hw5200.inc"

frames  = $80
RESULTS = $90

        .segment "CODE"
start:  lda     #0
        sta     frames
        sta     GRACTL                  ; players from their GRAFP registers
        setword DLISTL, blank_list
        lda     #$2E                    ; display list, players and missiles, normal width
        sta     DMACTL
        lda     #$36
        sta     COLPM0
        lda     #$88
        sta     COLPM1
        lda     #$C6
        sta     COLPM2
        lda     #$1A
        sta     COLPM3
        setword VVBLKI, vbi
        lda     #$40
        sta     NMIEN

frame:  jsr     wait_frame
        lda     #$40
        sta     HPOSP0
        lda     #$60
        sta     HPOSP1
        lda     #$50
        sta     HPOSP2
        sta     HPOSP3
        lda     #0
        sta     SIZEP0
        sta     SIZEP2
        sta     SIZEP3
        sta     GRAFM
        lda     #3
        sta     SIZEP1
        lda     #$FF
        sta     GRAFP0
        sta     GRAFP1
        sta     GRAFP2
        sta     GRAFP3
@line:  sta     WSYNC                   ; until line 100, read at cycle 108
        lda     VCOUNT
        cmp     #50
        bne     @line

        sta     WSYNC                   ; released on line 101
        .repeat 21
        nop
        .endrep
        ldx     #$A0
        stx     HPOSP0                  ; line 102, colour clock 100

        sta     WSYNC                   ; released on line 102
        sta     WSYNC                   ; released on line 103
        .repeat 23
        nop
        .endrep
        lda     #0
        sta     GRAFP1                  ; line 104, colour clock 112

        sta     WSYNC                   ; released on line 104: player 1 to $A0, single width,
        lda     #$A0                    ; its graphics back, one write a line after the beam
        sta     HPOSP1                  ; has passed every player
        sta     WSYNC
        lda     #0
        sta     SIZEP1
        sta     WSYNC
        lda     #$FF
        sta     GRAFP1                  ; on line 106: both overlaps from line 107
        sta     WSYNC                   ; released on line 107
        sta     WSYNC                   ; 108
        sta     WSYNC                   ; 109
        .repeat 13
        nop
        .endrep
        sta     HITCLR                  ; line 110, colour clock 52
        lda     P3PL                    ; 62
        sta     RESULTS
        .repeat 7
        nop
        .endrep
        lda     P3PL                    ; 118
        sta     RESULTS+1
        .repeat 2
        nop
        .endrep
        lda     P1PL                    ; 140
        sta     RESULTS+2
        sta     WSYNC                   ; released on line 110
        lda     P1PL
        sta     RESULTS+3
        sta     WSYNC                   ; released on line 111
        .repeat 25
        nop
        .endrep
        sta     HITCLR                  ; line 112, colour clock 118
        sta     WSYNC                   ; released on line 112
        lda     P3PL
        ldx     P1PL
        sta     RESULTS+4
        stx     RESULTS+5
        sta     WSYNC                   ; released on line 113
        .repeat 25
        nop
        .endrep
        lda     #$46
        sta     COLBK                   ; line 114, colour clock 120, between the overlaps
        sta     WSYNC                   ; released on line 114
        lda     #0
        sta     COLBK                   ; after every object of line 114
        jmp     frame

        .include "probe_common.inc"

        .segment "CARTNAME"
        .byte   "MID-LINE PLAYERS"
        .segment "CARTVEC"
        .word   start
