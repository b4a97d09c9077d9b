; STAR CATCHER, the demo cartridge (32 KiB). A title screen in mode 7 and mode 2 text with
; colour changes from display-list interrupts; after Start a game on a mode 10 bitmap of
; stars, rocks and ground under a mode 2 score line. The stick flies the ship (players 0
; and 1), the fire button shoots twin missiles 0 and 1, two aliens (players 2 and 3) cross
; the sky. A shot hitting an alien (missile-to-player collision) blows it up and scores;
; the ship touching a rock or the ground (player-to-playfield collision) bounces it back
; with a red flash. Keypad digits, star and hash play notes; Pause holds the game, Reset
; returns to the title. Sound: channel 1 shots, 2 notes, 3 explosions, 4 bumps.
; It runs on the project's BIOS through the console's conventions: the keypad handler's
; key value arrives through VKYBDF, the DLI through VDSLST, a deferred VBI through VVBLKD.
        .include "hw5200.inc"
        .include "screen.inc"

; Key values passed by the BIOS keypad handler
KEY_STAR   = $0A
KEY_HASH   = $0B
KEY_START  = $0C
KEY_PAUSE  = $0D
KEY_RESET  = $0E
KEY_NONE   = $FF

; RAM layout
FIELD      = $2000          ; mode 10 bitmap: FIELD_LINES lines of 20 bytes
FIELD_LINES = 52
STATUS     = $2800          ; the 40-character score line
PMBASE_PAGE = $38           ; single-line players: base $3800
MISSILES   = $3B00
PLAYER0    = $3C00
PLAYER1    = $3D00
PLAYER2    = $3E00
PLAYER3    = $3F00

DMA_GAME   = $3E            ; display list, single-line players and missiles, normal width
STATE_TITLE = 0
STATE_GAME  = 1
STATE_PAUSED = 2

; Geometry: a player/missile data line L shows on picture row L - 8. The field's mode 10
; lines start at picture row 17; each is 4 rows high.
SHIP_ROWS   = 20
SHIP_TOP_MIN = 40
SHIP_TOP_MAX = 198
SHIP_X_MIN  = 48
SHIP_X_MAX  = 200
SHIP_START_X = 124
SHIP_START_Y = 188
SHOT_ROWS   = 4
SHOT_TOP_MIN = 28
ALIEN_ROWS  = 16
ALIEN_X_MIN = 44
ALIEN_X_MAX = 192
BOOM_FRAMES = 24
FLASH_FRAMES = 8
STICK_LOW   = $50           ; pot readings below this push left or up
STICK_HIGH  = $A0           ; and at or above this right or down

DLI_SLOTS  = 6

        .segment "ZEROPAGE"
state:        .res 1
key:          .res 1        ; last key value from the keypad handler, KEY_NONE when taken
dli_index:    .res 1
ship_x:       .res 1
ship_y:       .res 1
safe_x:       .res 1        ; last ship position without a collision
safe_y:       .res 1
drawn_ship_y: .res 1
shot_y:       .res 1        ; 0 while no volley is flying
shot_x:       .res 1
drawn_shot_y: .res 1
trig_before:  .res 1
alien_x:      .res 2
alien_dir:    .res 2        ; +1 or -1 ($FF)
alien_boom:   .res 2        ; explosion frames left
alien_row:    .res 2        ; data line of each alien's top row
score:        .res 4        ; decimal digits, most significant first
flash:        .res 1
snd_shot:     .res 1
snd_note:     .res 1
snd_boom:     .res 1
snd_bump:     .res 1
seed:         .res 1
pointer:      .res 2
count:        .res 1
width:        .res 1
dli_colbk:    .res DLI_SLOTS
dli_pf0:      .res DLI_SLOTS
dli_pf1:      .res DLI_SLOTS
dli_pf2:      .res DLI_SLOTS
dli_pf3:      .res DLI_SLOTS

; ---------------------------------------------------------------------------------------
        .segment "CODE"
cart_start:
        lda     #1                  ; keep the BIOS VBI out while the vectors change
        sta     CRITIC
        lda     #<deferred_vbi
        sta     VVBLKD
        lda     #>deferred_vbi
        sta     VVBLKD+1
        lda     #<dli
        sta     VDSLST
        lda     #>dli
        sta     VDSLST+1
        lda     #<keypad
        sta     VKYBDF
        lda     #>keypad
        sta     VKYBDF+1
        lda     #0
        sta     CRITIC
        lda     #KEY_NONE
        sta     key
        lda     #$5A
        sta     seed
        lda     #0
        sta     AUDCTL
        ldx     #7
@quiet: sta     AUDF1,x
        dex
        bpl     @quiet
        lda     #$03
        sta     SKCTL
        lda     #$40                ; keypad interrupts on
        sta     POKMSK
        sta     IRQEN
        cli
        lda     #$C0                ; DLIs and VBIs
        sta     NMIEN
        jsr     wait_frame
        lda     #PMBASE_PAGE
        sta     PMBASE
        lda     #$03
        sta     GRACTL
        lda     #$10                ; missiles in COLPF3
        sta     PRIOR
        lda     #1
        sta     SIZEP2
        sta     SIZEP3

; ---------------------------------------------------------------------------------------
title_start:
        jsr     wait_frame
        lda     #STATE_TITLE
        sta     state
        jsr     clear_players
        ldx     #title_colours_end - title_colours - 1
@colours:
        lda     title_colours,x
        sta     PCOLR0,x
        dex
        bpl     @colours
        ldx     #DLI_SLOTS * 5 - 1
@dli:   lda     title_dli_table,x
        sta     dli_colbk,x
        dex
        bpl     @dli
        lda     #<title_dl
        sta     SDLSTL
        lda     #>title_dl
        sta     SDLSTH
        lda     #DMA_GAME
        sta     SDMCTL
        jsr     reset_aliens
        lda     #140                ; the aliens parade below the text
        sta     alien_row
        lda     #164
        sta     alien_row + 1
        lda     #SHIP_START_X
        sta     ship_x
        lda     #SHIP_START_Y
        sta     ship_y
        lda     #0
        sta     shot_y
title_loop:
        jsr     wait_frame
        lda     RTCLOKL             ; "PRESS START" cycles through the hues
        and     #$F0
        ora     #$0A
        sta     dli_pf2 + 4
        jsr     move_aliens
        jsr     draw_players
        jsr     take_key
        cmp     #KEY_START
        beq     game_start
        jsr     play_key
        jsr     update_sounds
        jmp     title_loop

; ---------------------------------------------------------------------------------------
game_start:
        jsr     wait_frame
        lda     #STATE_GAME
        sta     state
        jsr     draw_field
        ldx     #39
@status:
        lda     status_text,x
        sta     STATUS,x
        dex
        bpl     @status
        ldx     #game_colours_end - game_colours - 1
@colours:
        lda     game_colours,x
        sta     PCOLR0,x
        dex
        bpl     @colours
        ldx     #DLI_SLOTS * 5 - 1
@dli:   lda     game_dli_table,x
        sta     dli_colbk,x
        dex
        bpl     @dli
        lda     #<game_dl
        sta     SDLSTL
        lda     #>game_dl
        sta     SDLSTH
        lda     #0
        ldx     #3
@score: sta     score,x
        dex
        bpl     @score
        sta     shot_y
        sta     flash
        lda     #SHIP_START_X
        sta     ship_x
        sta     safe_x
        lda     #SHIP_START_Y
        sta     ship_y
        sta     safe_y
        jsr     reset_aliens
        lda     #60
        sta     alien_row
        lda     #100
        sta     alien_row + 1
        jsr     clear_players
        jsr     show_score
        lda     #$0C
        jsr     start_note
        sta     HITCLR

game_loop:
        jsr     wait_frame
        jsr     take_key
        cmp     #KEY_START
        beq     game_start
        cmp     #KEY_RESET
        bne     @not_reset
        jmp     title_start
@not_reset:
        cmp     #KEY_PAUSE
        bne     @not_pause
        jsr     toggle_pause
        jmp     game_loop
@not_pause:
        jsr     play_key
        lda     state
        cmp     #STATE_PAUSED
        beq     @paused
        jsr     check_collisions
        sta     HITCLR
        jsr     move_ship
        jsr     move_shots
        jsr     move_aliens
        jsr     draw_players
        jsr     update_flash
        jsr     update_sounds
        jmp     game_loop
@paused:
        sta     HITCLR
        jmp     game_loop

; Pause holds everything and silences the channels; a second press goes on.
toggle_pause:
        ldx     #STATE_PAUSED
        ldy     #0
        lda     state
        cmp     #STATE_PAUSED
        bne     @set
        ldx     #STATE_GAME
        ldy     #pause_text_end - pause_text
@set:   stx     state
        ldx     #0
@text:  lda     pause_text,y
        sta     STATUS + 14,x
        iny
        inx
        cpx     #12
        bne     @text
        lda     #0
        sta     AUDC1
        sta     AUDC2
        sta     AUDC3
        sta     AUDC4
        rts

; ---------------------------------------------------------------------------------------
; Interrupt handlers. The DLI saves what it uses; for the deferred VBI and the keypad the
; BIOS has pushed A, X and Y, which XITVBL restores.

; Each DLI takes the next row of colours.
dli:    pha
        txa
        pha
        ldx     dli_index
        lda     dli_colbk,x
        sta     COLBK
        lda     dli_pf0,x
        sta     COLPF0
        lda     dli_pf1,x
        sta     COLPF1
        lda     dli_pf2,x
        sta     COLPF2
        lda     dli_pf3,x
        sta     COLPF3
        inx
        stx     dli_index
        pla
        tax
        pla
        rti

deferred_vbi:
        lda     #0
        sta     dli_index
        jmp     XITVBL

keypad: sta     key
        jmp     XITVBL

; ---------------------------------------------------------------------------------------
wait_frame:
        lda     RTCLOKL
@wait:  cmp     RTCLOKL
        beq     @wait
        rts

; Returns the waiting key value in A (KEY_NONE if none) and marks it taken.
take_key:
        lda     key
        ldx     #KEY_NONE
        stx     key
        rts

; A key value in A: digits, star and hash play a note and show in the score line.
play_key:
        cmp     #KEY_HASH + 1
        bcs     @done
        tax
        lda     key_glyphs,x
        ldy     state
        beq     @sound              ; no score line on the title
        sta     STATUS + 34
@sound: lda     note_pitches,x
        jmp     start_note
@done:  rts

; ---------------------------------------------------------------------------------------
; Collisions of the frame just drawn, read before HITCLR. The registers are read with
; loads only: ORA and EOR read the memory image directly, past the chip, on this machine.
check_collisions:
        lda     M1PL
        sta     width
        lda     M0PL
        ora     width
        and     #$0C                ; players 2 and 3
        beq     @no_hit
        lsr     a
        lsr     a
        lsr     a                   ; carry: alien 0 (player 2) was hit
        bcc     @not_first
        pha
        ldx     #0
        jsr     blow_up
        pla
@not_first:
        lsr     a
        bcc     @hit_done
        ldx     #1
        jsr     blow_up
@hit_done:
        jsr     end_volley
@no_hit:
        lda     M1PF
        sta     width
        lda     M0PF
        ora     width
        and     #$06                ; a shot on the ground or a rock stops there
        beq     @ship
        jsr     end_volley
@ship:  lda     P1PF
        sta     width
        lda     P0PF
        ora     width
        and     #$06                ; ship on the ground or a rock
        beq     @safe
        lda     safe_x
        sta     ship_x
        lda     safe_y
        sta     ship_y
        lda     #FLASH_FRAMES
        sta     flash
        lda     #12
        sta     snd_bump
        rts
@safe:  lda     ship_x
        sta     safe_x
        lda     ship_y
        sta     safe_y
        rts

; Alien X explodes (unless it already is) and the score goes up by 10.
blow_up:
        lda     alien_boom,x
        bne     @done
        lda     #BOOM_FRAMES
        sta     alien_boom,x
        sta     snd_boom
        ldx     #2                  ; tens digit
@carry: inc     score,x
        lda     score,x
        cmp     #10
        bcc     @shown
        lda     #0
        sta     score,x
        dex
        bpl     @carry
@shown: jsr     show_score
@done:  rts

end_volley:
        lda     #0
        sta     shot_y
        rts

show_score:
        ldx     #3
@digit: lda     score,x
        ora     #$10                ; screen code of '0'
        sta     STATUS + 6,x
        dex
        bpl     @digit
        rts

; The background of the field flashes red for a few frames after a bump.
update_flash:
        lda     #$82
        ldx     flash
        beq     @set
        dec     flash
        lda     #$34
@set:   sta     dli_colbk
        rts

; ---------------------------------------------------------------------------------------
move_ship:
        lda     PADDL0
        cmp     #STICK_LOW
        bcs     @not_left
        lda     ship_x
        cmp     #SHIP_X_MIN + 2
        bcc     @vertical
        dec     ship_x
        dec     ship_x
        jmp     @vertical
@not_left:
        cmp     #STICK_HIGH
        bcc     @vertical
        lda     ship_x
        cmp     #SHIP_X_MAX
        bcs     @vertical
        inc     ship_x
        inc     ship_x
@vertical:
        lda     PADDL1
        cmp     #STICK_LOW
        bcs     @not_up
        lda     ship_y
        cmp     #SHIP_TOP_MIN + 2
        bcc     @fire
        dec     ship_y
        dec     ship_y
        jmp     @fire
@not_up:
        cmp     #STICK_HIGH
        bcc     @fire
        lda     ship_y
        cmp     #SHIP_TOP_MAX
        bcs     @fire
        inc     ship_y
        inc     ship_y
@fire:  lda     TRIG0               ; 0 while pressed; a new press fires
        tax
        eor     trig_before
        and     trig_before
        stx     trig_before
        beq     @done
        lda     shot_y
        bne     @done
        lda     ship_y
        sta     shot_y
        lda     ship_x
        sta     shot_x
        lda     #10
        sta     snd_shot
@done:  rts

move_shots:
        lda     shot_y
        beq     @done
        sec
        sbc     #4
        cmp     #SHOT_TOP_MIN
        bcs     @keep
        lda     #0
@keep:  sta     shot_y
@done:  rts

; The aliens cross the sky and turn at the edges; an exploding one stays put and comes
; back at the left edge.
reset_aliens:
        lda     #ALIEN_X_MIN
        sta     alien_x
        lda     #ALIEN_X_MAX
        sta     alien_x + 1
        lda     #1
        sta     alien_dir
        lda     #$FF
        sta     alien_dir + 1
        lda     #0
        sta     alien_boom
        sta     alien_boom + 1
        rts

move_aliens:
        ldx     #1
@alien: lda     alien_boom,x
        beq     @fly
        dec     alien_boom,x
        bne     @next
        lda     #ALIEN_X_MIN
        sta     alien_x,x
        lda     #1
        sta     alien_dir,x
        bne     @next
@fly:   lda     alien_x,x
        clc
        adc     alien_dir,x
        sta     alien_x,x
        cmp     #ALIEN_X_MIN
        beq     @turn
        cmp     #ALIEN_X_MAX
        bne     @next
@turn:  lda     #0
        sec
        sbc     alien_dir,x
        sta     alien_dir,x
@next:  dex
        bpl     @alien
        rts

; ---------------------------------------------------------------------------------------
; Player/missile memory and positions for this frame.
draw_players:
        ; ship: players 0 and 1 at the same place, the flame flickering every 4 frames
        ldx     drawn_ship_y
        lda     #0
        ldy     #SHIP_ROWS
@wipe:  sta     PLAYER0,x
        sta     PLAYER1,x
        inx
        dey
        bne     @wipe
        ldx     ship_y
        stx     drawn_ship_y
        lda     RTCLOKL
        and     #$04
        sta     count
        ldy     #0
@ship:  lda     ship_shape,y
        sta     PLAYER0,x
        lda     cockpit_shape,y
        bit     count
        beq     @steady
        lda     cockpit_flicker,y
@steady:
        sta     PLAYER1,x
        inx
        iny
        cpy     #SHIP_ROWS
        bne     @ship
        lda     ship_x
        sta     HPOSP0
        sta     HPOSP1

        ; twin shot: missile 0 at the left wing, missile 1 at the right
        ldx     drawn_shot_y
        lda     #0
        ldy     #SHOT_ROWS
@unshot:
        sta     MISSILES,x
        inx
        dey
        bne     @unshot
        ldx     shot_y
        stx     drawn_shot_y
        beq     @aliens
        lda     #$0F
        ldy     #SHOT_ROWS
@shot:  sta     MISSILES,x
        inx
        dey
        bne     @shot
        lda     shot_x
        sta     HPOSM0
        clc
        adc     #6
        sta     HPOSM1

@aliens:
        lda     alien_x
        sta     HPOSP2
        lda     alien_x + 1
        sta     HPOSP3
        ldx     alien_row           ; alien 0, player 2
        lda     alien_boom
        jsr     shape_offset
@alien0:
        lda     alien_shape,y
        sta     PLAYER2,x
        inx
        iny
        dec     count
        bne     @alien0
        ldx     alien_row + 1       ; alien 1, player 3
        lda     alien_boom + 1
        jsr     shape_offset
@alien1:
        lda     alien_shape,y
        sta     PLAYER3,x
        inx
        iny
        dec     count
        bne     @alien1
        ; an exploding alien flashes
        lda     #$B8
        ldx     alien_boom
        jsr     alien_colour
        sta     PCOLR2
        lda     #$6A
        ldx     alien_boom + 1
        jsr     alien_colour
        sta     PCOLR3
        rts

; A = the alien's colour, or, while its explosion counter in X runs, a colour that
; flashes with the clock.
alien_colour:
        cpx     #0
        beq     @steady
        lda     RTCLOKL
        asl     a
        asl     a
        asl     a
        asl     a
        ora     #$0C
@steady:
        rts

; Y = where in alien_shape the rows start (the explosion follows the alien), given the
; alien's explosion counter in A; count = the rows to copy.
shape_offset:
        ldy     #0
        cmp     #0
        beq     @whole
        ldy     #ALIEN_ROWS
@whole: lda     #ALIEN_ROWS
        sta     count
        rts

clear_players:
        lda     #0
        tax
@page:  sta     MISSILES,x
        sta     PLAYER0,x
        sta     PLAYER1,x
        sta     PLAYER2,x
        sta     PLAYER3,x
        inx
        bne     @page
        stx     drawn_ship_y
        stx     drawn_shot_y
        lda     #1                  ; released
        sta     trig_before
        rts

; ---------------------------------------------------------------------------------------
; The field: a star in every line (colour 1, COLPF0, placed by a small shift-register
; generator), the rocks (colour 3, COLPF2) and the ground with its hills (colour 2, COLPF1).
draw_field:
        lda     #<FIELD
        sta     pointer
        lda     #>FIELD
        sta     pointer + 1
        lda     #0
        ldx     #>(FIELD_LINES * 20 + 255)
        ldy     #0
@clear: sta     (pointer),y
        iny
        bne     @clear
        inc     pointer + 1
        dex
        bne     @clear

        lda     #<FIELD
        sta     pointer
        lda     #>FIELD
        sta     pointer + 1
        lda     #FIELD_LINES - 3
        sta     count
@star:  jsr     next_random
        and     #$0F
        clc
        adc     #2
        tay
        jsr     next_random
        and     #$03
        tax
        lda     star_bits,x
        sta     (pointer),y
        jsr     next_line
        dec     count
        bne     @star

        ldx     #0                  ; rocks: line, first byte, bytes, lines
@rock:  lda     rock_table,x
        beq     @ground
        jsr     line_address
        lda     rock_table + 3,x
        sta     count
@rock_line:
        ldy     rock_table + 1,x
        lda     rock_table + 2,x
        sta     width
@rock_byte:
        lda     #$FF                ; colour 3: COLPF2
        sta     (pointer),y
        iny
        dec     width
        bne     @rock_byte
        jsr     next_line
        dec     count
        bne     @rock_line
        inx
        inx
        inx
        inx
        bne     @rock

@ground:
        lda     #FIELD_LINES - 3
        jsr     line_address
        ldy     #19
@hills: lda     hill_row,y
        sta     (pointer),y
        dey
        bpl     @hills
        jsr     next_line
        lda     #2
        sta     count
@solid: ldy     #19
        lda     #$AA                ; colour 2: COLPF1
@fill:  sta     (pointer),y
        dey
        bpl     @fill
        jsr     next_line
        dec     count
        bne     @solid
        rts

; pointer = FIELD + A * 20
line_address:
        sta     pointer
        lda     #0
        sta     pointer + 1
        lda     pointer
        asl     a                   ; * 4 (A < 64, no carry)
        asl     a
        adc     pointer             ; * 5
        sta     pointer
        lda     #0
        asl     pointer             ; * 20, carrying into the high byte
        rol     a
        asl     pointer
        rol     a
        adc     #>FIELD
        sta     pointer + 1
        rts

next_line:
        lda     pointer
        clc
        adc     #20
        sta     pointer
        bcc     @done
        inc     pointer + 1
@done:  rts

; Eight-bit shift register with taps $1D: the same field on every run.
next_random:
        lda     seed
        asl     a
        bcc     @no_tap
        eor     #$1D
@no_tap:
        sta     seed
        rts

; ---------------------------------------------------------------------------------------
; Sounds: each effect has a frame counter; the channel's volume follows it down.
start_note:
        sta     AUDF2
        lda     #20
        sta     snd_note
        rts

update_sounds:
        lda     snd_shot            ; channel 1: a falling pure tone
        beq     @shot_off
        dec     snd_shot
        asl     a
        asl     a
        eor     #$3F
        sta     AUDF1
        lda     snd_shot
        ora     #$A0
        sta     AUDC1
        jmp     @note
@shot_off:
        sta     AUDC1
@note:  lda     snd_note            ; channel 2: a note that fades out
        beq     @note_off
        dec     snd_note
        lsr     a
        ora     #$A0
@note_off:
        sta     AUDC2
        lda     snd_boom            ; channel 3: noise, fading
        beq     @boom_off
        dec     snd_boom
        lda     #$30
        sta     AUDF3
        lda     snd_boom
        lsr     a
        ora     #$80
@boom_off:
        sta     AUDC3
        lda     snd_bump            ; channel 4: a low buzz
        beq     @bump_off
        dec     snd_bump
        lda     #$C0
        sta     AUDF4
        lda     #$C8
@bump_off:
        sta     AUDC4
        rts

; ---------------------------------------------------------------------------------------
        .segment "RODATA"
; Every row twice: single-line players, so that the shapes are as tall as they are wide.
ship_shape:
        .byte   $18, $18, $18, $18, $3C, $3C, $24, $24, $7E, $7E
        .byte   $FF, $FF, $DB, $DB, $81, $81, $00, $00, $00, $00
cockpit_shape:
        .byte   $00, $00, $00, $00, $00, $00, $18, $18, $00, $00
        .byte   $00, $00, $00, $00, $00, $00, $24, $24, $18, $18
cockpit_flicker:
        .byte   $00, $00, $00, $00, $00, $00, $18, $18, $00, $00
        .byte   $00, $00, $00, $00, $00, $00, $18, $18, $00, $00
alien_shape:
        .byte   $24, $24, $18, $18, $7E, $7E, $DB, $DB
        .byte   $FF, $FF, $5A, $5A, $81, $81, $42, $42
        .byte   $92, $92, $54, $54, $38, $38, $EE, $EE  ; exploding
        .byte   $38, $38, $54, $54, $92, $92, $00, $00

star_bits:
        .byte   $40, $10, $04, $01
; rocks: field line, first byte, bytes wide, lines high; a zero line ends the table
rock_table:
        .byte   24, 3, 2, 3
        .byte   28, 13, 3, 2
        .byte   34, 7, 2, 2
        .byte   38, 16, 2, 3
        .byte   0
hill_row:
        .byte   $00, $0A, $AA, $A0, $00, $02, $AA, $AA, $80, $00
        .byte   $00, $2A, $A8, $00, $0A, $AA, $AA, $A0, $00, $02

; key value -> screen code shown in the score line, and the note's AUDF2
key_glyphs:
        .byte   $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $0A, $03
note_pitches:
        .byte   80, 60, 53, 47, 40, 35, 29, 26, 23, 19, 100, 14

; PCOLR0-3, COLOR0-4 at the top of each screen
title_colours:
        .byte   $1A, $48, $B8, $6A, $2A, $9C, $C8, $0E, $00
title_colours_end:
game_colours:
        .byte   $1A, $48, $B8, $6A, $0E, $0E, $C8, $0E, $00
game_colours_end:

; DLI colour rows: COLBK, COLPF0, COLPF1, COLPF2, COLPF3, each DLI_SLOTS long
title_dli_table:
        .byte   $00, $00, $00, $00, $00, $00                ; COLBK
        .byte   $2A, $2A, $2A, $2A, $2A, $2A                ; COLPF0
        .byte   $0E, $1C, $BC, $8C, $0E, $0A                ; COLPF1: one colour per text line
        .byte   $C8, $C8, $C8, $C8, $3A, $3A                ; COLPF2: "PRESS START"
        .byte   $0E, $0E, $0E, $0E, $0E, $0E                ; COLPF3
game_dli_table:
        .byte   $82, $A2, $00, $00, $00, $00                ; field, then the help line
        .byte   $0E, $0E, $00, $00, $00, $00                ; stars
        .byte   $C6, $0C, $00, $00, $00, $00                ; ground, help text
        .byte   $F6, $F6, $00, $00, $00, $00                ; rocks
        .byte   $3E, $3E, $00, $00, $00, $00                ; shots

title_dl:
        .byte   $70, $70, $70
        .byte   $47
        .word   title_big
        .byte   $F0                 ; DLI 0
        .byte   $42
        .word   title_line1
        .byte   $F0                 ; DLI 1
        .byte   $42
        .word   title_line2
        .byte   $80                 ; DLI 2
        .byte   $42
        .word   title_line3
        .byte   $80                 ; DLI 3
        .byte   $42
        .word   title_line4
        .byte   $F0                 ; DLI 4
        .byte   $46
        .word   press_start
        .byte   $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70, $70
        .byte   $42
        .word   title_credit
        .byte   $41
        .word   title_dl

game_dl:
        .byte   $70
        .byte   $42
        .word   STATUS
        .byte   $80                 ; DLI 0: field colours
        .byte   $4A
        .word   FIELD
        .repeat FIELD_LINES - 2
        .byte   $0A
        .endrepeat
        .byte   $8A                 ; DLI 1: help line colours
        .byte   $42
        .word   help_text
        .byte   $41
        .word   game_dl

title_big:
        scrtext "    STAR", $00
        scrtext " CATCHER    ", $40
title_line1:
        scrtext "   A DEMO CARTRIDGE FOR KIV'S 5200      "
title_line2:
        scrtext "  STICK FLIES THE SHIP, FIRE SHOOTS     "
title_line3:
        scrtext "  HIT THE ALIENS, KEEP OFF THE ROCKS    "
title_line4:
        scrtext "  KEYPAD 0-9 * # PLAY NOTES, PAUSE      "
press_start:
        scrtext "    PRESS START     ", $80
title_credit:
        scrtext "     RESET RETURNS HERE FROM A GAME     "
status_text:
        scrtext "SCORE 0000    STAR CATCHER    KEY -     "
pause_text:
        scrtext "   PAUSED   "
pause_text_end:
        scrtext "STAR CATCHER"
help_text:
        scrtext " STICK MOVE   FIRE SHOOT   START AGAIN  "

        .segment "CARTNAME"
        scrtext "    STAR CATCHER    ", $40
        .segment "CARTINFO"
        scrtext "99", $40                    ; copyright decade and year digits
        .segment "CARTVEC"
        .word   cart_start
