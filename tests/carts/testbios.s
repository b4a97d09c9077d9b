; The tiny test BIOS: reset goes straight to the cartridge through its vector at $BFFE.
; NMI and IRQ go through RAM vectors at $0202 and $0200, which a test cartridge may set;
; until it does they point at a bare RTI.
        .include "hw5200.inc"

        .segment "CODE"
reset:  sei
        cld
        ldx     #$FF
        txs
        lda     #<just_rti
        sta     VIMIRQ
        sta     VVBLKI
        lda     #>just_rti
        sta     VIMIRQ+1
        sta     VVBLKI+1
        jmp     ($BFFE)

nmi:    jmp     (VVBLKI)
irq:    jmp     (VIMIRQ)
just_rti:
        rti

        .segment "VECTORS"
        .word   nmi, reset, irq
