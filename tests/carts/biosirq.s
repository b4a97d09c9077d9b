; The IRQ conventions of the project's BIOS, through handlers in the console's usual form:
; VKYBDI set to SYSKBD ($FD02) as published programs store it, a key handler on VKYBDF
; that finds A, X and Y pushed and leaves through XITVBL, and a break handler on VTRIGR
; that finds only A pushed, saves X itself and ends with PLA and RTI. The main loop checks
; that no interrupt changed its registers or its stack pointer. The picture is all
; background, in a colour that the break count picks ($78, $14, $DC, $DC, again from 4
; on), so that a window test can see the lower fire button. Results in RAM at $3F00:
;   $3F00 key values passed on    $3F01.. the values       $3F10 break interrupts
;   $3F11 handlers that found the stack other than the convention says
;   $3F12 main-loop faults (A, X, Y or S changed)          $3F13 S of the main loop
        .include "hw5200.inc"

RESULTS   = $3F00
KEY_COUNT = RESULTS
KEYS      = RESULTS + 1
BREAKS    = RESULTS + $10
BAD_STACK = RESULTS + $11
BAD_MAIN  = RESULTS + $12
MAIN_S    = RESULTS + $13
STACK     = $0100
MAIN_A    = $5A
MAIN_X    = $A5
MAIN_Y    = $3C

        .segment "CODE"
start:  setword SDLSTL, picture
        lda     break_colours
        sta     COLOR4
        setword VKYBDI, SYSKBD
        setword VKYBDF, on_key
        setword VTRIGR, on_break
        lda     #$C0                ; keypad and break
        sta     POKMSK
        sta     IRQEN
        tsx
        stx     MAIN_S
        cli
spin:   lda     #MAIN_A
        ldx     #MAIN_X
        ldy     #MAIN_Y
@check: cmp     #MAIN_A
        bne     @bad
        cpx     #MAIN_X
        bne     @bad
        cpy     #MAIN_Y
        bne     @bad
        tsx
        cpx     MAIN_S
        bne     @bad
        ldx     #MAIN_X
        jmp     @check
@bad:   inc     BAD_MAIN
        jmp     spin

; The key value in A; below the processor's three bytes the stack holds the main loop's
; A, X and Y, Y on top. (X is not checked: the main loop holds S in it for a moment.)
on_key: ldx     KEY_COUNT
        sta     KEYS,x
        inc     KEY_COUNT
        tsx
        txa
        clc
        adc     #6
        cmp     MAIN_S
        bne     @bad
        lda     STACK + 1,x
        cmp     #MAIN_Y
        bne     @bad
        lda     STACK + 3,x
        cmp     #MAIN_A
        beq     @done
@bad:   inc     BAD_STACK
@done:  jmp     XITVBL

; Below the processor's three bytes only the main loop's A, and the X saved here.
on_break:
        txa
        pha
        inc     BREAKS
        lda     BREAKS
        and     #3
        tax
        lda     break_colours,x
        sta     COLOR4
        tsx
        txa
        clc
        adc     #5
        cmp     MAIN_S
        bne     @bad
        lda     STACK + 2,x
        cmp     #MAIN_A
        beq     @done
@bad:   inc     BAD_STACK
@done:  pla
        tax
        pla
        rti

        .segment "RODATA"
break_colours:
        .byte   $78, $14, $DC, $DC
picture:                            ; 240 blank rows
        .repeat 30
        .byte   $70
        .endrepeat
        .byte   $41
        .word   picture

        .segment "CARTNAME"
        .byte   "BIOS IRQ"
        .segment "CARTINFO"
        .byte   $00, $FF            ; year $FF: no title
        .segment "CARTVEC"
        .word   start
