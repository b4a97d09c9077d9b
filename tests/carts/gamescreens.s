; A game's screen, moving every frame, in the three modes games draw most: a mode 6 status
; line with a frame counter in digits, twelve lines of mode 4 characters scrolled finely and
; coarsely in both directions (an LMS on every line, a new address each frame), a mode A
; field scrolled down through a bitmap by its LMS, and a mode 6 bar at the bottom. Three
; display-list interrupts set each area's colours after WSYNC; the field's colour cycles.
; Four players, sixteen rows each, move and bounce and change shape every frame, two
; missiles cross the screen, and player 0 touching another player turns the status line's
; background red for the next frame.
;
; It runs the same on the test BIOS (every NMI through VVBLKI, nothing pushed) and on a
; BIOS of the console's conventions (a DLI through VDSLST, a VBI through VVBLKI with A, X
; and Y pushed): which one is in the machine is read from the first instruction of the NMI
; handler. Interrupt requests stay masked, RAM is cleared here, and $BFFD is $FF, so no
; BIOS title is shown. The work of a frame is done in the VBI; the main loop is a JMP to
; itself.
        .include "hw5200.inc"

DLIST    = $0400                ; the display list, rebuilt each frame's LMS addresses
STATUS   = $0500                ; 20 bytes: the top line
BAR      = $0520                ; 20 bytes: the bottom line
CHARSET  = $1000                ; CHBASE $10
PM       = $1800                ; PMBASE $18, single-line
MISSILES = PM + $300
PLAYERS  = PM + $400
MAP      = $2000                ; 16 rows of 256 characters
FIELD    = $3000                ; 64 rows of 20 bytes
MAP_LINES = 13                  ; twelve lines shown, a thirteenth for the fine scroll
FIELD_LINES = 12
FIELD_ROWS = 64
COARSE_X_WRAP = 192             ; the map's left column runs 0-191; 48 columns are fetched
PLAYER_ROWS = 16

DL_LMS   = $40
DL_DLI   = $80

        .segment "ZEROPAGE"
ptr:        .res 2
frames:     .res 1
dli_index:  .res 1
bare_nmi:   .res 1              ; 1: the test BIOS's NMI, nothing pushed
fine_x:     .res 1              ; HSCROL, 3 down to 0
coarse_x:   .res 1
fine_y:     .res 1              ; VSCROL, 0 to 7
coarse_y:   .res 1
field_row:  .res 1              ; the field's first bitmap row
digits:     .res 5              ; the frame counter, ones first
hit:        .res 1
player_x:   .res 4
player_y:   .res 4
player_dx:  .res 4
player_dy:  .res 4
old_y:      .res 4
dli_colbk:  .res 3
dli_pf0:    .res 3
dli_pf1:    .res 3
dli_pf2:    .res 3
dli_pf3:    .res 3

        .segment "CODE"
start:  sei
        cld
        ldx     #$FF
        txs
        lda     #0
        sta     NMIEN
        sta     DMACTL
        jsr     clear_ram
        ; Which BIOS: the test BIOS's NMI handler is a bare JMP (VVBLKI).
        lda     $FFFA
        sta     ptr
        lda     $FFFB
        sta     ptr+1
        ldy     #0
        lda     (ptr),y
        cmp     #$6C
        bne     @conventions
        inc     bare_nmi
        setword VVBLKI, nmi_bare
        jmp     @vectors_set
@conventions:
        setword VVBLKI, vbi
@vectors_set:
        setword VDSLST, dli
        jsr     make_charset
        jsr     make_map
        jsr     make_field
        jsr     make_text
        jsr     init_objects
        ldx     #14
@dli:   lda     dli_presets,x
        sta     dli_colbk,x
        dex
        bpl     @dli
        lda     #3
        sta     fine_x
        jsr     make_display_list
        jsr     set_registers
        setword DLISTL, DLIST
        lda     #>CHARSET
        sta     CHBASE
        lda     #>PM
        sta     PMBASE
        lda     #3
        sta     GRACTL
        lda     #$01                ; players over the playfield
        sta     PRIOR
        lda     #$3E                ; display list, single-line players and missiles, normal width
        sta     DMACTL
        lda     #$C0                ; DLIs and the VBI
        sta     NMIEN
forever:
        jmp     forever

; Zero page from $80 and $0300-$3FFF.
clear_ram:
        lda     #0
        ldx     #$80
@zp:    sta     $00,x
        inx
        bne     @zp
        lda     #$03
        sta     ptr+1
        lda     #0
        sta     ptr
        tay
@page:  sta     (ptr),y
        iny
        bne     @page
        inc     ptr+1
        ldx     ptr+1
        cpx     #$40
        bne     @page
        rts

make_charset:
        ldx     #glyphs_end - glyphs - 1
@copy:  lda     glyphs,x
        sta     CHARSET,x
        dex
        bpl     @copy
        rts

; Row r, column c of the map: tile 12 + ((c + r) & 3), and a wall (tile 11) where the
; column's low four bits equal the row.
make_map:
        setword ptr, MAP
        ldx     #0                  ; row
@row:   ldy     #0                  ; column
@col:   stx     hit                 ; scratch: the row
        tya
        and     #15
        cmp     hit
        beq     @wall
        tya
        clc
        adc     hit
        and     #3
        ora     #12
        bne     @put
@wall:  lda     #11
@put:   sta     (ptr),y
        iny
        bne     @col
        inc     ptr+1
        inx
        cpx     #16
        bne     @row
        lda     #0
        sta     hit
        rts

; Row r, byte i of the field: pattern (i + r / 4) & 15, inverted on every eighth row.
make_field:
        setword ptr, FIELD
        ldx     #0                  ; row
@row:   ldy     #0                  ; byte
@byte:  txa
        lsr     a
        lsr     a
        sta     hit
        tya
        clc
        adc     hit
        and     #15
        sty     hit
        tay
        lda     field_patterns,y
        ldy     hit
        sta     hit
        txa
        and     #7
        bne     @keep
        lda     hit
        eor     #$FF
        sta     hit
@keep:  lda     hit
        sta     (ptr),y
        iny
        cpy     #20
        bne     @byte
        lda     ptr
        clc
        adc     #20
        sta     ptr
        bcc     @next
        inc     ptr+1
@next:  inx
        cpx     #FIELD_ROWS
        bne     @row
        lda     #0
        sta     hit
        rts

make_text:
        ldx     #19
@copy:  lda     status_text,x
        sta     STATUS,x
        lda     #10                 ; blank
        sta     BAR,x
        dex
        bpl     @copy
        rts

init_objects:
        ldx     #3
@each:  lda     start_x,x
        sta     player_x,x
        lda     start_y,x
        sta     player_y,x
        sta     old_y,x
        lda     start_dx,x
        sta     player_dx,x
        lda     start_dy,x
        sta     player_dy,x
        dex
        bpl     @each
        ; Missiles 0 and 1 on four rows each.
        lda     #$03
        ldx     #3
@m0:    sta     MISSILES+120,x
        dex
        bpl     @m0
        lda     #$0C
        ldx     #3
@m1:    sta     MISSILES+160,x
        dex
        bpl     @m1
        lda     #$01
        sta     SIZEP1
        lda     #$03
        sta     SIZEP3
        lda     #$05
        sta     SIZEM
        rts

; The display list with this frame's addresses: each map line starts at row
; (coarse_y + line) & 15, column coarse_x; the field at row field_row.
make_display_list:
        ldx     #0
        ldy     #0
@head:  lda     dl_head,y
        sta     DLIST,x
        inx
        iny
        cpy     #dl_head_end - dl_head
        bne     @head
        ldy     #0                  ; map line
@map:   lda     #DL_LMS | $30 | 4   ; VSCROL, HSCROL, mode 4
        cpy     #MAP_LINES - 1
        bne     @scrolled
        lda     #DL_DLI | DL_LMS | $10 | 4  ; the run's last line: HSCROL only, DLI 1
@scrolled:
        sta     DLIST,x
        inx
        lda     coarse_x
        sta     DLIST,x
        inx
        tya
        clc
        adc     coarse_y
        and     #15
        ora     #>MAP
        sta     DLIST,x
        inx
        iny
        cpy     #MAP_LINES
        bne     @map
        lda     #DL_LMS | $0A
        sta     DLIST,x
        inx
        lda     field_row
        sta     hit                 ; scratch: field_row * 20 = * 16 + * 4
        lda     #0
        sta     ptr+1
        lda     hit
        asl     a
        asl     a
        sta     ptr
        asl     a
        rol     ptr+1
        asl     a
        rol     ptr+1
        clc
        adc     ptr
        bcc     @no_carry
        inc     ptr+1
@no_carry:
        sta     DLIST,x
        inx
        lda     ptr+1
        clc
        adc     #>FIELD
        sta     DLIST,x
        inx
        ldy     #FIELD_LINES - 2
        lda     #$0A
@field: sta     DLIST,x
        inx
        dey
        bne     @field
        lda     #DL_DLI | $0A       ; DLI 2: the bar's colours
        sta     DLIST,x
        inx
        ldy     #0
@tail:  lda     dl_tail,y
        sta     DLIST,x
        inx
        iny
        cpy     #dl_tail_end - dl_tail
        bne     @tail
        lda     #0
        sta     hit
        rts

; The registers read at the top of the frame: the status line's colours, the scroll, the
; objects' positions.
set_registers:
        ldx     #8
@col:   lda     top_colours,x
        sta     COLPM0,x
        dex
        bpl     @col
        lda     hit
        beq     @calm
        lda     #$34
        sta     COLBK
@calm:  lda     fine_x
        sta     HSCROL
        lda     fine_y
        sta     VSCROL
        ldx     #3
@pos:   lda     player_x,x
        sta     HPOSP0,x
        dex
        bpl     @pos
        lda     frames
        asl     a
        clc
        adc     #40
        sta     HPOSM0
        lda     #220
        sec
        sbc     frames
        sta     HPOSM1
        rts

; --- interrupts ---------------------------------------------------------------------------

; The test BIOS's NMI: tell a DLI from the VBI, and push A, X and Y for the VBI as the
; conventions' BIOS does.
nmi_bare:
        bit     NMIST
        sta     NMIRES
        bmi     dli
        pha
        txa
        pha
        tya
        pha
        ; falls through

; The VBI, with A, X and Y pushed.
vbi:    lda     #0
        sta     dli_index
        jsr     set_registers
        jsr     step_frame
        pla
        tay
        pla
        tax
        pla
        rti

; The next area's colours, loaded before WSYNC and stored at the start of the next line.
dli:    pha
        txa
        pha
        tya
        pha
        ldx     dli_index
        lda     dli_pf0,x
        ldy     dli_pf1,x
        sta     WSYNC
        sta     COLPF0
        sty     COLPF1
        lda     dli_pf2,x
        sta     COLPF2
        lda     dli_colbk,x
        sta     COLBK
        lda     dli_pf3,x
        sta     COLPF3
        inc     dli_index
        pla
        tay
        pla
        tax
        pla
        rti

; --- a frame's moves ----------------------------------------------------------------------

step_frame:
        inc     frames
        jsr     scroll_map
        jsr     make_display_list
        jsr     count_frame
        jsr     move_players
        ; The field's colour cycles; the bar grows with the frame count.
        lda     frames
        and     #$F0
        ora     #$06
        sta     dli_pf2+1
        lda     frames
        lsr     a
        lsr     a
        and     #15
        tax
        lda     #$4B                ; a solid block in COLPF1
@bar:   sta     BAR,x
        dex
        bpl     @bar
        lda     frames
        lsr     a
        lsr     a
        and     #15
        cmp     #15
        bne     @collide
        ldx     #15
        lda     #10                 ; blank
@clear: sta     BAR,x
        dex
        bpl     @clear
@collide:
        lda     P0PL
        and     #$0E                ; player 0 on another player
        sta     hit
        sta     HITCLR
        rts

; Left by one colour clock a frame (HSCROL 3, 2, 1, 0, then a column on), down by one row
; a frame (VSCROL 0-7, then a map row on); the field by a bitmap row every other frame.
scroll_map:
        dec     fine_x
        bpl     @fine_y
        lda     #3
        sta     fine_x
        inc     coarse_x
        lda     coarse_x
        cmp     #COARSE_X_WRAP
        bne     @fine_y
        lda     #0
        sta     coarse_x
@fine_y:
        inc     fine_y
        lda     fine_y
        cmp     #8
        bne     @field
        lda     #0
        sta     fine_y
        inc     coarse_y
@field: lda     frames
        lsr     a
        bcs     @done
        inc     field_row
        lda     field_row
        cmp     #FIELD_ROWS - FIELD_LINES
        bne     @done
        lda     #0
        sta     field_row
@done:  rts

; The five decimal digits of the frame count in the status line, in COLPF1.
count_frame:
        ldx     #0
@carry: inc     digits,x
        lda     digits,x
        cmp     #10
        bne     @show
        lda     #0
        sta     digits,x
        inx
        cpx     #5
        bne     @carry
@show:  ldx     #4
        ldy     #2
@digit: lda     digits,x
        ora     #$40
        sta     STATUS,y
        iny
        dex
        bpl     @digit
        rts

; Each player moves by its steps and bounces off the edges; its shape is erased at the
; old row and drawn at the new one, the other of its two shapes each frame.
move_players:
        ldx     #3
@each:  lda     player_x,x
        clc
        adc     player_dx,x
        cmp     #44
        bcc     @bounce_x
        cmp     #200
        bcc     @keep_x
@bounce_x:
        lda     #0
        sec
        sbc     player_dx,x
        sta     player_dx,x
        lda     player_x,x
@keep_x:
        sta     player_x,x
        lda     player_y,x
        clc
        adc     player_dy,x
        cmp     #32
        bcc     @bounce_y
        cmp     #208
        bcc     @keep_y
@bounce_y:
        lda     #0
        sec
        sbc     player_dy,x
        sta     player_dy,x
        lda     player_y,x
@keep_y:
        sta     player_y,x
        jsr     draw_player
        dex
        bpl     @each
        rts

; Player X: its old rows cleared, its shape at player_y.
draw_player:
        txa
        clc
        adc     #>PLAYERS
        sta     ptr+1
        lda     old_y,x
        sta     ptr
        ldy     #PLAYER_ROWS - 1
        lda     #0
@erase: sta     (ptr),y
        dey
        bpl     @erase
        lda     player_y,x
        sta     ptr
        sta     old_y,x
        ; shape: (X + frames) & 1 picks the first or second 16 bytes of the player's pair
        txa
        asl     a
        sta     hit                 ; scratch
        txa
        clc
        adc     frames
        and     #1
        ora     hit
        asl     a
        asl     a
        asl     a
        asl     a
        stx     hit
        tax
        ldy     #0
@draw:  lda     shapes,x
        sta     (ptr),y
        inx
        iny
        cpy     #PLAYER_ROWS
        bne     @draw
        ldx     hit
        lda     #0
        sta     hit
        rts

        .segment "RODATA"
; Codes 0-9 digits, 10 blank, 11 a wall, 12-15 four-colour tiles.
glyphs:
        .byte   $3C, $66, $6E, $76, $66, $66, $3C, $00
        .byte   $18, $38, $18, $18, $18, $18, $7E, $00
        .byte   $3C, $66, $06, $0C, $18, $30, $7E, $00
        .byte   $7E, $0C, $18, $0C, $06, $66, $3C, $00
        .byte   $0C, $1C, $3C, $6C, $7E, $0C, $0C, $00
        .byte   $7E, $60, $7C, $06, $06, $66, $3C, $00
        .byte   $3C, $60, $7C, $66, $66, $66, $3C, $00
        .byte   $7E, $06, $0C, $18, $30, $30, $30, $00
        .byte   $3C, $66, $66, $3C, $66, $66, $3C, $00
        .byte   $3C, $66, $66, $3E, $06, $0C, $38, $00
        .byte   $00, $00, $00, $00, $00, $00, $00, $00
        .byte   $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF
        .byte   $55, $55, $AA, $AA, $55, $55, $AA, $AA
        .byte   $1B, $6C, $B1, $C6, $1B, $6C, $B1, $C6
        .byte   $00, $3C, $7E, $FF, $FF, $7E, $3C, $00
        .byte   $E4, $E4, $1B, $1B, $E4, $E4, $1B, $1B
glyphs_end:

field_patterns:
        .byte   $00, $55, $AA, $FF, $1B, $E4, $50, $05, $A0, $0A, $F0, $0F, $33, $CC, $66, $99

status_text:
        .byte   $4B, $0A, $40, $40, $40, $40, $40, $0A, $8C, $8D, $8E, $8F, $0A, $CB, $CB, $CB
        .byte   $0A, $0A, $4B, $0B

; Colours: COLPM0-3, then COLPF0-3 and COLBK of the status line.
top_colours:
        .byte   $46, $96, $C8, $1C, $28, $0E, $86, $D8, $02
; Per DLI (the map, the field, the bar): COLBK, then COLPF0, COLPF1, COLPF2, COLPF3.
dli_presets:
        .byte   $90, $00, $04               ; COLBK
        .byte   $2A, $16, $36               ; COLPF0
        .byte   $7C, $B4, $0E               ; COLPF1
        .byte   $C4, $26, $66               ; COLPF2
        .byte   $0E, $5A, $EA               ; COLPF3

start_x: .byte  60, 100, 150, 180
start_y: .byte  40, 90, 140, 190
start_dx: .byte 2, $FD, 1, $FF
start_dy: .byte 1, 2, $FE, $FD

; Two shapes of 16 rows for each player.
shapes:
        .byte   $18, $3C, $7E, $FF, $DB, $FF, $7E, $3C, $18, $24, $42, $81, $42, $24, $18, $00
        .byte   $18, $3C, $7E, $FF, $FF, $DB, $7E, $3C, $18, $18, $24, $24, $42, $42, $81, $00
        .byte   $81, $42, $24, $18, $18, $24, $42, $81, $81, $42, $24, $18, $18, $24, $42, $81
        .byte   $18, $18, $18, $FF, $FF, $18, $18, $18, $18, $18, $18, $FF, $FF, $18, $18, $18
        .byte   $3C, $42, $81, $A5, $81, $99, $42, $3C, $3C, $7E, $FF, $DB, $FF, $E7, $7E, $3C
        .byte   $3C, $7E, $FF, $DB, $FF, $E7, $7E, $3C, $3C, $42, $81, $A5, $81, $99, $42, $3C
        .byte   $FF, $81, $81, $81, $81, $81, $81, $FF, $00, $7E, $42, $42, $42, $42, $7E, $00
        .byte   $00, $7E, $42, $42, $42, $42, $7E, $00, $FF, $81, $81, $81, $81, $81, $81, $FF

dl_head:
        .byte   $70, $70, $70
        .byte   DL_LMS | $06
        .word   STATUS
        .byte   DL_DLI | $70        ; DLI 0 on a blank line: the map's colours
dl_head_end:
dl_tail:
        .byte   DL_LMS | $06
        .word   BAR
        .byte   $41
        .word   DLIST
dl_tail_end:

        .segment "CARTNAME"
        .byte   "GAME SCREENS TEST"
        .segment "CARTVEC"
        .word   start
