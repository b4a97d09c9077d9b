; A DLI on every one of the 240 rows of the picture, taken by a handler in the console's
; usual form (PHA ... PLA RTI, saving what it uses) through the project's BIOS. The
; deferred VBI checks each frame's count; the main loop checks that no interrupt changed
; its registers or its stack pointer. Results in RAM at $3F00 for a memory dump:
;   $3F00-$3F02 DLIs seen     $3F03/$3F04 frames seen since DLIs were on
;   $3F05 frames without exactly 240 DLIs      $3F06 DLIs of the frame under way
;   $3F07 main-loop faults (A, X, Y or S changed)
;   $3F08 lowest and $3F09 highest S inside the DLI handler   $3F0A S of the main loop
        .include "hw5200.inc"

RESULTS    = $3F00
DLI_TOTAL  = RESULTS
FRAMES     = RESULTS + 3
BAD_FRAMES = RESULTS + 5
DLI_FRAME  = RESULTS + 6
BAD_MAIN   = RESULTS + 7
DLI_S_LOW  = RESULTS + 8
DLI_S_HIGH = RESULTS + 9
MAIN_S     = RESULTS + 10
ROWS       = 240

        .segment "CODE"
start:  lda     #$FF
        sta     DLI_S_LOW
        setword VDSLST, dli
        setword SDLSTL, dli_list
        lda     RTCLOKL             ; after the next VBI the BIOS has shown dli_list
@sync:  cmp     RTCLOKL
        beq     @sync
        setword VVBLKD, frame_end   ; from the next frame on, the first with DLIs
        lda     #$C0
        sta     NMIEN
        tsx
        stx     MAIN_S
spin:   lda     #$5A
        ldx     #$A5
        ldy     #$3C
@check: cmp     #$5A
        bne     @bad
        cpx     #$A5
        bne     @bad
        cpy     #$3C
        bne     @bad
        tsx
        cpx     MAIN_S
        bne     @bad
        ldx     #$A5
        jmp     @check
@bad:   inc     BAD_MAIN
        jmp     spin

dli:    pha
        txa
        pha
        tsx
        cpx     DLI_S_LOW
        bcs     @not_lower
        stx     DLI_S_LOW
@not_lower:
        cpx     DLI_S_HIGH
        bcc     @not_higher
        stx     DLI_S_HIGH
@not_higher:
        inc     DLI_FRAME
        inc     DLI_TOTAL
        bne     @done
        inc     DLI_TOTAL + 1
        bne     @done
        inc     DLI_TOTAL + 2
@done:  pla
        tax
        pla
        rti

; Entered with A, X and Y pushed by the BIOS.
frame_end:
        lda     DLI_FRAME
        cmp     #ROWS
        beq     @whole
        inc     BAD_FRAMES
@whole: lda     #0
        sta     DLI_FRAME
        inc     FRAMES
        bne     @done
        inc     FRAMES + 1
@done:  jmp     XITVBL

        .segment "RODATA"
dli_list:
        .repeat ROWS
        .byte   $80                 ; one blank row with its DLI
        .endrepeat
        .byte   $41
        .word   dli_list

        .segment "CARTNAME"
        .byte   "DLI FRAME"
        .segment "CARTINFO"
        .byte   $00, $FF            ; year $FF: no title
        .segment "CARTVEC"
        .word   start
