; A busy frame for the speed benchmark: a full text screen that the main loop rewrites
; without pause, four players and missiles moved every vertical blank, and a display-list
; interrupt on each of the 24 text lines that waits for the end of the line (WSYNC) and
; changes the background colour.
        .include "hw5200.inc"

screen_ram  = $1000                     ; 40 x 24 characters
pm_base     = $2000                     ; double-line players: missiles +$180, players +$200
frames      = $0600

        .segment "CODE"
start:  setword VVBLKI, nmi
.ifdef FOUR_CHANNELS
        ldx     #7                      ; four pure tones at volume 8, 64 kHz clock
tones:  lda     four_tones,x
        sta     AUDF1,x
        dex
        bpl     tones
        lda     #0
        sta     AUDCTL
.endif
        setword DLISTL, dlist
        lda     #$F8
        sta     CHBASE
        lda     #>pm_base
        sta     PMBASE
        ldx     #0
        lda     #$5A
pmfill: sta     pm_base+$100,x
        sta     pm_base+$200,x
        sta     pm_base+$300,x
        inx
        bne     pmfill
        ldx     #3
colours:
        lda     pm_colours,x
        sta     COLPM0,x
        txa
        sta     SIZEP0,x
        dex
        bpl     colours
        lda     #$28
        sta     COLPF1
        lda     #$94
        sta     COLPF2
        lda     #$03                    ; players and missiles on
        sta     GRACTL
        lda     #$2E                    ; normal playfield, display list, players, missiles, double-line
                                        ; resolution (where the data above lies)
        sta     DMACTL
        lda     #$C0
        sta     NMIEN

main:   ldx     #0
rewrite:
        inc     screen_ram,x
        inc     screen_ram+$100,x
        inc     screen_ram+$200,x
        inc     screen_ram+$2C0,x
        inx
        bne     rewrite
        jmp     main

nmi:    pha
        bit     NMIST
        bpl     vbi
        lda     VCOUNT
        sta     WSYNC
        sta     COLBK
        sta     NMIRES
        pla
        rti
vbi:    txa
        pha
        inc     frames
        lda     frames
        ldx     #3
move:   sta     HPOSP0,x
        sta     HPOSM0,x
        adc     #40
        dex
        bpl     move
        sta     HITCLR
        sta     NMIRES
        pla
        tax
        pla
        rti

        .segment "RODATA"
pm_colours:
        .byte   $1C, $46, $86, $C8
.ifdef FOUR_CHANNELS
four_tones:                             ; AUDF1, AUDC1, ... AUDF4, AUDC4
        .byte   60, $A8, 80, $A8, 100, $A8, 121, $A8
.endif
dlist:  .byte   $70, $70, $70
        .byte   $C2
        .word   screen_ram
        .res    23, $82
        .byte   $41
        .word   dlist

        .segment "CARTNAME"
        .byte   "BUSY FRAMES BENCH"
        .segment "CARTVEC"
        .word   start
