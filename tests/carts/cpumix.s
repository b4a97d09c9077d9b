; A broad mix of processor instructions whose results land in RAM at $0400-$041F (and a few
; work bytes at $0480-$0495), for a headless run checked against values worked out by hand
; from the machine's rules. The undocumented operations are emitted as bytes. Ends in a
; tight loop with $A5 at $041F.
        .setcpu "65C02"
        .include "hw5200.inc"

RES     = $0400
WORK    = $0480

        .segment "CODE"
start:
; binary addition with overflow, and the status as PHP pushes it
        clc
        lda     #$7F
        adc     #$01
        sta     RES+0
        php
        pla
        sta     RES+1

; decimal addition and subtraction
        sed
        clc
        lda     #$58
        adc     #$46
        sta     RES+2
        lda     #$00
        adc     #$00            ; carry in from the previous sum
        sta     RES+3
        sec
        lda     #$25
        sbc     #$50
        sta     RES+4
        php
        pla
        sta     RES+5
        cld

; logic
        lda     #$F0
        and     #$3C
        ora     #$03
        eor     #$FF
        sta     RES+6

; shifts and rotates, accumulator then memory
        lda     #$81
        asl     a
        rol     a
        ror     a
        lsr     a
        sta     RES+7
        lda     #$40
        sta     WORK+0
        sec
        ror     WORK+0
        asl     WORK+0
        rol     WORK+0
        lsr     WORK+0
        lda     #$00
        rol     a               ; the last carry
        sta     RES+8

; compares and branches: Y counts the fall-throughs
        ldy     #$00
        lda     #$40
        cmp     #$40
        bne     :+
        iny
:       cmp     #$41
        bmi     :+
        iny
:       bcs     :+
        iny
:       ldx     #$10
        cpx     #$0F
        bcc     :+
        iny
:       cpx     #$10
        beq     :+
        iny
:       sty     RES+9

; stack, JSR and RTS
        ldx     #$11
        ldy     #$22
        lda     #$33
        pha
        phx
        phy
        jsr     report_stack
        pla
        ply
        plx
        sta     RES+11
        sty     RES+12
        stx     RES+13

; indirect modes
        lda     #<(WORK+$10)
        sta     $80
        lda     #>(WORK+$10)
        sta     $81
        lda     #$AB
        ldy     #$05
        sta     ($80),y
        ldx     #$02
        lda     #$CD
        sta     ($7E,x)
        lda     ($80)
        sta     RES+14
        lda     ($80),y
        sta     RES+15

; 65C02 additions
        lda     #$77
        sta     WORK+3
        stz     WORK+3
        lda     #$F0
        sta     WORK+2
        lda     #$0F
        tsb     WORK+2
        lda     #$F0
        trb     WORK+2
        ina
        dea
        dea
        sta     RES+16
        bra     :+
        lda     #$00
:       ldx     #$02
        jmp     (jump_table,x)
wrong_target:
        lda     #$EE
        sta     RES+17
        jmp     undocumented
right_target:
        lda     #$60
        sta     RES+17

; undocumented operations
undocumented:
        lda     #$81
        sta     $84
        lda     #$FF
        .byte   $07, $84        ; ASO $84
        sta     RES+18
        lda     #$40
        sta     $85
        lda     #$FF
        .byte   $27, $85        ; RLA $85
        sta     RES+19
        lda     #$03
        sta     $86
        lda     #$10
        .byte   $67, $86        ; RRA $86
        sta     RES+20
        lda     #$FF
        sta     $87
        sec
        lda     #$05
        .byte   $E7, $87        ; INS $87
        sta     RES+21
        lda     #$9C
        sta     $88
        lda     #$00
        .byte   $A7, $88        ; LAX $88
        stx     RES+22
        ldy     #$00
        .byte   $BB             ; AXA axa_source,Y
        .word   axa_source
        tsx
        stx     RES+23
        sta     RES+24
        ldx     #$FF
        txs
        lda     #$11
        .byte   $44, $A9        ; SKB over a byte that would be LDA #
        .byte   $5C, $A9, $00   ; SKW over LDA #$00
        sta     RES+25

; BIT immediate sets N and V from the operand
        lda     #$00
        bit     #$C0
        php
        pla
        sta     RES+26

; a counted loop: 10 + 9 + ... + 1
        lda     #$00
        ldx     #10
:       stx     $89
        clc
        adc     $89
        dex
        bne     :-
        sta     RES+27

; INC writes the cartridge directly, STA through the bus is dropped
        inc     cart_byte
        lda     #$99
        sta     cart_byte2
        lda     cart_byte
        sta     RES+28
        lda     cart_byte2
        sta     RES+29
        dec     WORK+3

; JMP (absolute)
        jmp     (indirect_target)
        lda     #$EE
after_indirect:
        lda     #$5A
        sta     RES+30

        lda     #$A5
        sta     RES+31
done:   jmp     done

report_stack:
        tsx
        stx     RES+10
        rts

        .segment "RODATA"
jump_table:
        .word   wrong_target, right_target
indirect_target:
        .word   after_indirect
axa_source:
        .byte   $FF
cart_byte:
        .byte   $41
cart_byte2:
        .byte   $41

        .segment "CARTNAME"
        .byte   "CPU MIX TEST CART"
        .segment "CARTVEC"
        .word   start
