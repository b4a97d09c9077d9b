; Records the controller registers once a frame. The vertical-blank NMI copies POT0-POT3,
; TRIG0, TRIG1, SKSTAT, KBCODE and IRQST into a 16-byte row for that frame at
; $1000 + 16 * frame; the keypad IRQ counts itself and notes KBCODE and IRQST.
; It also shows them: the picture is blank rows, the top half in colour KBCODE (set by
; the keypad interrupt) and, from a display-list interrupt at row 120 on, the bottom half
; in colour POT0, so a window test can read both from a screenshot.
        .include "hw5200.inc"

frames   = $0700        ; frames seen by the VBI handler
irqs     = $0701        ; keypad interrupts taken
irq_kbc  = $0702        ; KBCODE read in the last keypad interrupt
irq_irqst = $0703       ; IRQST read there
logptr   = $80          ; page-zero pointer to the current row
kbcolour = $0704        ; colour of the top half: the last KBCODE

        .segment "CODE"
start:  setword DLISTL, dlist
        setword VVBLKI, vbi
        setword VIMIRQ, keypad
        lda     #$40
        sta     IRQEN           ; keypad interrupt on
        lda     #$C0
        sta     NMIEN           ; display-list and vertical-blank interrupts on
        cli
idle:   jmp     idle

vbi:    bit     NMIST
        bpl     vblank
        pha                     ; display-list interrupt: bottom half in colour POT0
        lda     POT0
        sta     COLBK
        pla
        rti

vblank: pha
        txa
        pha
        tya
        pha
        lda     kbcolour
        sta     COLBK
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
        sta     kbcolour
        lda     IRQST
        sta     irq_irqst
        pla
        rti

        .segment "RODATA"
        ; 15 x 8 blank rows, the last with its DLI bit: the interrupt falls on row 119
dlist:  .byte   $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $F0
        .byte   $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70
        .byte   $41
        .word   dlist

        .segment "CARTNAME"
        .byte   "INPUT LOG TEST"
        .segment "CARTVEC"
        .word   start
