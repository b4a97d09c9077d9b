; Records the controller registers once a frame. The vertical-blank NMI copies POT0-POT3,
; TRIG0, TRIG1, SKSTAT, KBCODE and IRQST into a 16-byte row for that frame at
; $1000 + 16 * frame; the keypad IRQ counts itself and notes KBCODE and IRQST.
        .include "hw5200.inc"

frames   = $0700        ; frames seen by the VBI handler
irqs     = $0701        ; keypad interrupts taken
irq_kbc  = $0702        ; KBCODE read in the last keypad interrupt
irq_irqst = $0703       ; IRQST read there
logptr   = $80          ; page-zero pointer to the current row

        .segment "CODE"
start:  lda     #<vbi
        sta     VVBLKI
        lda     #>vbi
        sta     VVBLKI+1
        lda     #<keypad
        sta     VIMIRQ
        lda     #>keypad
        sta     VIMIRQ+1
        lda     #$40
        sta     IRQEN           ; keypad interrupt on
        sta     NMIEN           ; vertical-blank interrupt on
        cli
idle:   jmp     idle

vbi:    pha
        txa
        pha
        tya
        pha
        inc     frames
        lda     frames          ; row = $1000 + 16 * frames
        sta     logptr
        lda     #0
        sta     logptr+1
        ldx     #4
shift:  asl     logptr
        rol     logptr+1
        dex
        bne     shift
        lda     logptr+1
        clc
        adc     #$10
        sta     logptr+1
        ldy     #0
        lda     POT0
        sta     (logptr),y
        iny
        lda     POT1
        sta     (logptr),y
        iny
        lda     POT2
        sta     (logptr),y
        iny
        lda     POT3
        sta     (logptr),y
        iny
        lda     TRIG0
        sta     (logptr),y
        iny
        lda     TRIG1
        sta     (logptr),y
        iny
        lda     SKSTAT
        sta     (logptr),y
        iny
        lda     KBCODE
        sta     (logptr),y
        iny
        lda     IRQST
        sta     (logptr),y
        iny
        lda     irqs
        sta     (logptr),y
        pla
        tay
        pla
        tax
        pla
        rti

keypad: pha
        inc     irqs
        lda     KBCODE
        sta     irq_kbc
        lda     IRQST
        sta     irq_irqst
        pla
        rti

        .segment "CARTNAME"
        .byte   "INPUT LOG TEST"
        .segment "CARTVEC"
        .word   start
