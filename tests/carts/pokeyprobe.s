; What a program can measure of POKEY's timers, pot scan and RANDOM, under the test BIOS
; with the screen off, the results in RAM for a memory dump:
;   $3F00-$3F0B  timer IRQs in the ten frames after STIMER, low byte first: timer 1 at
;                64 kHz (AUDF1 99), at 15 kHz (AUDF1 9), at 1.79 MHz (AUDF1 100); timer 2
;                of channels 1+2 joined at 1.79 MHz (999); timer 4 at 64 kHz (AUDF4 99);
;                timer 1 of channels 1+2 joined at 1.79 MHz (999)
;   $3E00-$3EE5  ALLPOT once a line for 230 lines after POTGO (slow scan)
;   $3D00-$3DE5  POT0 on the same lines
;   $3F10-$3F13  POT0-POT3 after the scan
;   $3F14        ALLPOT two lines after POTGO in the fast scan (SKCTL bit 2)
;   $3F20-$3F27  RANDOM, and $3F28-$3F2F RANDOM read 4 cycles after each (LDA, then LDX),
;                each pair just after a WSYNC, where no refresh cycle comes between them
;   $3F30-$3F3F  the same with the 9-bit counter (AUDCTL bit 7)
;   $3F40        $A5 once everything is done
        .include "hw5200.inc"

frames  = $80
mask    = $81
index   = $82
count   = $84
TIMERS  = $3F00
ALLPOTS = $3E00
POT0S   = $3D00
FINAL   = $3F10
FAST    = $3F14
RANDOMS = $3F20
DONE    = $3F40
SCAN_LINES = 230
TIMER_RUNS = 6
FRAMES_COUNTED = 10

        .segment "CODE"
start:  lda     #0
        sta     frames
        sta     DMACTL
        setword VVBLKI, vbi
        setword VIMIRQ, irq
        lda     #$03
        sta     SKCTL
        lda     #$40
        sta     NMIEN

; ---- timers ------------------------------------------------------------------------------
        ldx     #0
@timer: stx     index
        jsr     wait_frame
        sei
        lda     #0
        sta     count
        sta     count+1
        lda     audctls,x
        sta     AUDCTL
        lda     audf1s,x
        sta     AUDF1
        lda     audf2s,x
        sta     AUDF2
        lda     audf4s,x
        sta     AUDF4
        lda     masks,x
        sta     mask
        sta     STIMER
        sta     IRQEN
        cli
        ldy     #FRAMES_COUNTED
@frame: jsr     wait_frame
        dey
        bne     @frame
        sei
        lda     #0
        sta     IRQEN
        lda     index
        asl     a
        tax
        lda     count
        sta     TIMERS,x
        lda     count+1
        sta     TIMERS+1,x
        ldx     index
        inx
        cpx     #TIMER_RUNS
        bne     @timer
        lda     #0
        sta     AUDCTL

; ---- pot scan ----------------------------------------------------------------------------
        jsr     wait_frame
        sta     POTGO
        ldx     #0
@line:  sta     WSYNC
        lda     ALLPOT
        sta     ALLPOTS,x
        lda     POT0
        sta     POT0S,x
        inx
        cpx     #SCAN_LINES
        bne     @line
        ldx     #3
@final: lda     POT0,x
        sta     FINAL,x
        dex
        bpl     @final
        lda     #$07                    ; the fast scan
        sta     SKCTL
        sta     POTGO
        sta     WSYNC
        sta     WSYNC
        lda     ALLPOT
        sta     FAST
        lda     #$03
        sta     SKCTL

; ---- RANDOM ------------------------------------------------------------------------------
        ldy     #0
@random:
        sta     WSYNC
        lda     RANDOM
        ldx     RANDOM
        sta     RANDOMS,y
        txa
        sta     RANDOMS+8,y
        iny
        cpy     #8
        bne     @random
        lda     #$80
        sta     AUDCTL
        ldy     #0
@random9:
        sta     WSYNC
        lda     RANDOM
        ldx     RANDOM
        sta     RANDOMS+16,y
        txa
        sta     RANDOMS+24,y
        iny
        cpy     #8
        bne     @random9
        lda     #0
        sta     AUDCTL

        lda     #$A5
        sta     DONE
idle:   jmp     idle

        .include "probe_common.inc"

; A timer's IRQ: counted, then taken back by IRQEN written 0 and enabled again.
irq:    pha
        inc     count
        bne     @counted
        inc     count+1
@counted:
        lda     #0
        sta     IRQEN
        lda     mask
        sta     IRQEN
        pla
        rti

audctls: .byte  $00, $01, $40, $50, $00, $50
audf1s:  .byte  99, 9, 100, <999, 0, <999
audf2s:  .byte  0, 0, 0, >999, 0, >999
audf4s:  .byte  0, 0, 0, 0, 99, 0
masks:   .byte  $01, $01, $01, $02, $04, $01

        .segment "CARTNAME"
        .byte   "POKEY PROBE"
        .segment "CARTVEC"
        .word   start
