; Counts the non-maskable interrupts in RAM: vertical blanks and display-list interrupts,
; with the line counter each handler found. The display list has two DLI bits: on an 8-row
; blank instruction ending at row 31 and on a mode-2 line ending at row 71.
;
;   $0600/$0601  VBIs handled          $0602/$0603  DLIs handled
;   $0604        VCOUNT in the last VBI
;   $0608...     VCOUNT in each DLI of the current frame (reset by the VBI)
        .include "hw5200.inc"

vbi_count   = $0600
dli_count   = $0602
vbi_line    = $0604
dli_index   = $0605
dli_lines   = $0608
DLI_SLOTS   = 8
screen_ram  = $1800

        .segment "CODE"
start:  setword VVBLKI, nmi
        setword DLISTL, dlist
        lda     #$F8
        sta     CHBASE
        lda     #$22                    ; normal playfield, display-list fetch on
        sta     DMACTL
        lda     #$C0                    ; DLI and VBI
        sta     NMIEN
idle:   jmp     idle

nmi:    pha
        txa
        pha
        bit     NMIST
        bpl     vbi
        ldx     dli_index
        cpx     #DLI_SLOTS
        bcs     :+
        lda     VCOUNT
        sta     dli_lines,x
        inc     dli_index
:       inc     dli_count
        bne     done
        inc     dli_count+1
        jmp     done
vbi:    inc     vbi_count
        bne     :+
        inc     vbi_count+1
:       lda     VCOUNT
        sta     vbi_line
        lda     #0
        sta     dli_index
done:   sta     NMIRES
        pla
        tax
        pla
        rti

        .segment "RODATA"
dlist:  .byte   $70, $70, $70           ; rows 0-23 blank
        .byte   $F0                     ; rows 24-31 blank, DLI on row 31
        .byte   $42
        .word   screen_ram              ; rows 32-39 text
        .byte   $02, $02, $02           ; rows 40-63
        .byte   $82                     ; rows 64-71, DLI on row 71
        .byte   $02                     ; rows 72-79
        .byte   $41
        .word   dlist

        .segment "CARTNAME"
        .byte   "NMI COUNT TEST CART"
        .segment "CARTVEC"
        .word   start
