; VDELAY at double-line resolution: one byte of graphics at offset 50 of each area (lines
; 100 and 101) for players 0 and 1 and missiles 0 and 1, over blank lines. VDELAY chooses
; player 1 and missile 0, which take the graphics of the line before: their pair of lines
; is 101-102, the others' 100-101. Under the test BIOS.
        .include "hw5200.inc"

frames  = $80                           ; the shared parts' frame count (unused here)
PM_AREA = $2000                         ; PMBASE $20: missiles at +$180, players +$200, +$280, ...
OFFSET  = 50

        .segment "CODE"
start:  lda     #0
        tax
@clear: sta     PM_AREA+$100,x          ; the missiles' and players 0-1's areas
        sta     PM_AREA+$200,x
        sta     PM_AREA+$300,x
        inx
        bne     @clear
        lda     #$FF
        sta     PM_AREA+$200+OFFSET     ; player 0
        sta     PM_AREA+$280+OFFSET     ; player 1
        lda     #$0F
        sta     PM_AREA+$180+OFFSET     ; missiles 0 (bits 1-0) and 1 (bits 3-2)
        lda     #$50
        sta     HPOSP0
        lda     #$70
        sta     HPOSP1
        lda     #$90
        sta     HPOSM0
        lda     #$A0
        sta     HPOSM1
        lda     #$36
        sta     COLPM0
        lda     #$88
        sta     COLPM1
        lda     #$00
        sta     COLBK
        lda     #$21                    ; player 1 and missile 0
        sta     VDELAY
        lda     #>PM_AREA
        sta     PMBASE
        lda     #$03
        sta     GRACTL
        setword DLISTL, blank_list
        lda     #$2E                    ; display list, players and missiles at double line
        sta     DMACTL
@spin:  jmp     @spin

        .include "probe_common.inc"

        .segment "CARTNAME"
        .byte   "VDELAY"
        .segment "CARTVEC"
        .word   start
