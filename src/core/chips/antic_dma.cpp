// The accurate profile's beam: ANTIC as the console's, a line at a time. Each line's DMA is
// laid out as the line starts, from DMACTL and the display-list instruction under way:
// the instruction byte at cycle 0 and its LMS/JMP address at 5 and 6, the players at 1-4
// and the missiles at 113 on display lines, the playfield's names and data in the window
// of its width, and the nine refresh cycles from 25 every four cycles, a refresh that finds
// its cycle taken waiting for the next free one (a second request while one waits is lost,
// which is why a mode 2 row's first line keeps only one). The processor runs in the
// cycles left over, so the run loops count in those and a halt inside an instruction
// costs what it costs on the console, writes included.
//
// The picture is drawn by the standard renderers: a mode line whole as its first line
// starts (and again from the colour clock where a colour or PRIOR write lands, the pixels
// before it kept), the players and missiles a line at a time (a few lines in one call
// where nothing in between could tell), and a line that a GTIA access splits (one landing
// among the line's objects) by stretches of colour clocks, each drawn with the registers of
// its time (pm_beam.cpp). The frame is lines 0-261; the display
// list runs on lines 8-247; the VBI comes on line 248 and a DLI on the last line of its
// mode line, both at cycle 8; VCOUNT steps at cycle 111 of the line before its pair.
#include "core/chips/antic_dma.h"

#include <algorithm>

#include "core/bus/memory.h"
#include "core/chips/antic.h"
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/registers.h"
#include "core/state_io.h"
#include "core/video/playfield.h"
#include "core/video/pm_beam.h"
#include "core/video/pmg.h"

AnticDma antic_dma;

namespace {
constexpr int32_t NO_EVENT = 1000;           // a beam cycle no line reaches
constexpr int32_t NO_COUNTDOWN = 999999;
constexpr int32_t FIRST_DISPLAY_LINE = 8;
constexpr int32_t VBLANK_LINE = 248;
constexpr int32_t NMI_CYCLE = 8;             // NMIST set and the NMI asserted
constexpr int32_t VCOUNT_STEP_CYCLE = 111;
constexpr int32_t WSYNC_LAST_WRITE = 103;    // a later write waits for the next line's release
constexpr int32_t WSYNC_RESUME = 105;        // the processor's first cycle after the release
constexpr int32_t DL_CYCLE = 0;
constexpr int32_t DL_ADDRESS_CYCLES[2] = {5, 6};
constexpr int32_t PLAYER_CYCLES[4] = {1, 2, 3, 4};
constexpr int32_t MISSILE_CYCLE = 113;
constexpr int32_t FIRST_REFRESH = 25;
constexpr int32_t REFRESH_EVERY = 4;
constexpr int32_t REFRESHES = 9;
constexpr int32_t COLOUR_WRITE_DELAY = 0;       // colour clocks after the write's own (no source gives one)
constexpr int32_t NORMAL_PLAYFIELD_START = 48;  // colour clock

constexpr uint8_t DL_DLI = 0x80, DL_LMS = 0x40, DL_HSCROLL = 0x10;
constexpr uint8_t NMI_DLI = 0x80, NMI_VBI = 0x40;

// The playfield's fetch window by width (DMACTL bits 1-0: none, narrow, normal, wide): its
// first cycle and its length, a byte every two cycles in the 40-byte modes.
constexpr int32_t WINDOW_START[4] = {0, 28, 20, 12};
constexpr int32_t WINDOW_CYCLES[4] = {0, 64, 80, 96};

// Cycles between two bytes of a mode's line: 2 for the 40-byte modes, 4 for the 20-byte
// ones, 8 for modes 8 and 9; 0 for the blank and jump instructions.
constexpr int32_t BYTE_SPACING[16] = {0, 0, 2, 2, 2, 2, 4, 4, 8, 8, 4, 4, 4, 2, 2, 2};
constexpr bool character_mode(int mode) { return mode >= 2 && mode <= 7; }

uint64_t line_start() { return beam.line_cycles; }

// The players' and missiles' lines that have started and are not drawn yet: they are drawn
// together, as one call of the renderer costs about as much for one line as for a few,
// before anything that could tell them apart from lines drawn one by one (a GTIA access,
// a DMACTL or PMBASE write, the next display-list instruction, the frame's end).
int32_t players_first_line = 0;
int32_t players_lines = 0;

void add_players_line(int32_t line) {
    if (players_lines && players_first_line + players_lines == line) {
        ++players_lines;
        return;
    }
    antic_dma_draw_players();
    players_first_line = line;
    players_lines = 1;
}

// The processor's cycles run on this line so far (at the start of the step under way).
int32_t cycles_used() { return antic_dma.cpu_cycles - 1 - beam.tickstoHSYNC; }

// The processor's cycles on this line before beam cycle `cycle`.
int32_t cpu_cycles_before(int32_t cycle) {
    const uint8_t *at = antic_dma.cpu_cycle_at;
    return static_cast<int32_t>(std::lower_bound(at, at + antic_dma.cpu_cycles, cycle) - at);
}

void set_nmist(uint8_t value) {
    antic.nmi[1] = value;
    gameImage[NMIST] = value;
}

// Each NMI sets its own status bit and clears the other, whether NMIEN lets it through or
// not, so a handler that tests bit 7 tells a DLI from the VBI without NMIRES.
void raise_nmi() {
    const uint8_t kind = antic_dma.nmi_kind;
    set_nmist(kind);
    if (antic.nmi[0] & kind) nmi6502();
    if (kind == NMI_VBI) beam_hand_over_frame();
}

// The display-list instruction that starts on this line: drawn whole now by the playfield
// renderer, which also moves the list on.
void start_instruction() {
    AnticDma &a = antic_dma;
    antic_dma_draw_players();
    a.instruction = gameImage[beam.dladdr];
    const int mode = a.instruction & 0x0F;
    const int32_t first_row = beam.vcount - FIRST_DISPLAY_LINE;
    beam.scanline = first_row;
    pf_line_render();
    a.row = 0;
    if (mode == 1 && (a.instruction & DL_LMS)) {
        a.rows = 1;
        a.waiting_for_vblank = true;
    } else {
        a.rows = std::max(1, beam.scanline - first_row);
    }
}

// What decides a line's DMA, packed into a key: bit 0 the missiles' fetch, 1 the players',
// 2 the instruction's byte, 3 its address, 4-7 the playfield's mode, 8-9 its width (HSCROL's
// wider one included) and 10 whether the line fetches character names.
constexpr uint32_t KEY_MISSILES = 1u << 0, KEY_PLAYERS = 1u << 1, KEY_INSTRUCTION = 1u << 2, KEY_ADDRESS = 1u << 3,
                   KEY_NAMES = 1u << 10;
constexpr int KEY_MODE_SHIFT = 4, KEY_WIDTH_SHIFT = 8;
constexpr uint32_t LINE_KEYS = 1u << 11;

void lay_out_playfield(std::array<bool, CYCLES_PER_LINE> &busy, uint32_t key) {
    const int mode = static_cast<int>(key >> KEY_MODE_SHIFT) & 0x0F;
    const int width = static_cast<int>(key >> KEY_WIDTH_SHIFT) & 3;
    const bool names = key & KEY_NAMES;
    const int32_t spacing = BYTE_SPACING[mode];
    if (spacing == 0 || width == 0) return;
    const int32_t start = WINDOW_START[width];
    const int32_t bytes = WINDOW_CYCLES[width] / spacing;
    for (int32_t k = 0; k < bytes; ++k) {
        const int32_t at = start + k * spacing;
        if (character_mode(mode)) {
            if (names) busy[at] = true;
            busy[at + spacing / 2] = true;
        } else if (names) {
            busy[at] = true;
        }
    }
}

void lay_out_refresh(std::array<bool, CYCLES_PER_LINE> &busy) {
    bool waiting = false;
    for (int32_t c = 0; c < CYCLES_PER_LINE; ++c) {
        const int32_t from_first = c - FIRST_REFRESH;
        if (from_first >= 0 && from_first % REFRESH_EVERY == 0 && from_first / REFRESH_EVERY < REFRESHES) waiting = true;
        if (waiting && !busy[c]) {
            busy[c] = true;
            waiting = false;
        }
    }
}

// The processor's cycles of a line with this DMA.
struct LineLayout {
    uint8_t cpu_cycles = 0;
    std::array<uint8_t, CYCLES_PER_LINE> cpu_cycle_at{};
};

LineLayout make_layout(uint32_t key) {
    std::array<bool, CYCLES_PER_LINE> busy{};
    if (key & KEY_MISSILES) busy[MISSILE_CYCLE] = true;
    if (key & KEY_PLAYERS)
        for (int32_t c : PLAYER_CYCLES) busy[c] = true;
    if (key & KEY_INSTRUCTION) busy[DL_CYCLE] = true;
    if (key & KEY_ADDRESS)
        for (int32_t c : DL_ADDRESS_CYCLES) busy[c] = true;
    lay_out_playfield(busy, key);
    lay_out_refresh(busy);
    LineLayout layout;
    for (int32_t c = 0; c < CYCLES_PER_LINE; ++c)
        if (!busy[c]) layout.cpu_cycle_at[layout.cpu_cycles++] = static_cast<uint8_t>(c);
    return layout;
}

// A frame has a few kinds of line, so each layout is made once, the first time its kind
// comes, and kept; the line's start then costs one look-up.
std::array<LineLayout, LINE_KEYS> layouts;
std::array<const LineLayout *, LINE_KEYS> layout_made{};

[[gnu::noinline]] const LineLayout *layout_first_made(uint32_t key) {
    layouts[key] = make_layout(key);
    return layout_made[key] = &layouts[key];
}

[[gnu::always_inline]] inline const LineLayout &layout_for(uint32_t key) {
    const LineLayout *layout = layout_made[key];
    return layout ? *layout : *layout_first_made(key);
}

// The display list's part of a display line's key; the instruction that starts on this
// line is drawn here.
uint32_t display_list_key(uint8_t dmactl) {
    AnticDma &a = antic_dma;
    uint32_t key = 0;
    if (++a.row >= a.rows) {
        start_instruction();
        key |= KEY_INSTRUCTION;
        if ((a.instruction & DL_LMS) && (a.instruction & 0x0F) != 0) key |= KEY_ADDRESS;
    }
    int width = dmactl & 3;
    if (width && (a.instruction & DL_HSCROLL)) width = std::min(width + 1, 3);
    key |= static_cast<uint32_t>(a.instruction & 0x0F) << KEY_MODE_SHIFT | static_cast<uint32_t>(width) << KEY_WIDTH_SHIFT;
    if (a.row == 0) key |= KEY_NAMES;
    if ((a.instruction & DL_DLI) && a.row == a.rows - 1) {
        a.nmi_cycle = NMI_CYCLE;
        a.nmi_kind = NMI_DLI;
    }
    return key;
}

// The line that starts now: its DMA, its drawing and its NMI.
[[gnu::always_inline]] inline void lay_out_line() {
    AnticDma &a = antic_dma;
    uint32_t key = 0;
    a.nmi_cycle = NO_EVENT;
    if (beam.vcount >= FIRST_DISPLAY_LINE && beam.vcount < VBLANK_LINE) {
        const uint8_t dmactl = gameImage[DMACTL];
        if (dmactl & (DMA_MISSILES | DMA_PLAYERS)) key |= KEY_MISSILES;
        if (dmactl & DMA_PLAYERS) key |= KEY_PLAYERS;
        if ((dmactl & DMA_DISPLAY_LIST) && !a.waiting_for_vblank) key |= display_list_key(dmactl);
        add_players_line(beam.vcount);
    } else if (beam.vcount == 0) {
        a.waiting_for_vblank = false;
        a.rows = a.row = 0;
    } else if (beam.vcount == VBLANK_LINE) {
        antic_dma_draw_players();
        a.nmi_cycle = NMI_CYCLE;
        a.nmi_kind = NMI_VBI;
    }
    const LineLayout &layout = layout_for(key);
    a.cpu_cycles = layout.cpu_cycles;
    a.cpu_cycle_at = layout.cpu_cycle_at.data();
    a.line_key = key;
}

// The next event of this line after the processor's cycles so far: the NMI or a timer.
void schedule() {
    AnticDma &a = antic_dma;
    int32_t next = a.nmi_cycle;
    const uint64_t timer = pokey_next_event();
    if (timer < line_start() + CYCLES_PER_LINE) next = std::min(next, static_cast<int32_t>(timer > line_start() ? timer - line_start() : 0));
    a.event_cycle = next;
    beam.tickstilldraw = next >= CYCLES_PER_LINE ? NO_COUNTDOWN : cpu_cycles_before(next) - cycles_used();
}

// Whether the line's NMI or a POKEY timer comes before beam cycle `limit` (1 to 114): most
// lines have neither, and their end costs only this test.
[[gnu::always_inline]] inline bool event_before(int32_t limit) {
    return antic_dma.nmi_cycle < limit || pokey_next_event() < line_start() + static_cast<uint64_t>(limit);
}

// The events of this line before beam cycle `limit`, in their order.
[[gnu::noinline]] void run_events_before(int32_t limit) {
    AnticDma &a = antic_dma;
    for (;;) {
        const uint64_t timer = pokey_next_event();
        const int32_t timer_cycle = timer < line_start() + CYCLES_PER_LINE
                                            ? static_cast<int32_t>(timer > line_start() ? timer - line_start() : 0)
                                            : NO_EVENT;
        const int32_t next = std::min(a.nmi_cycle, timer_cycle);
        if (next >= limit) return;
        if (timer_cycle <= a.nmi_cycle) {
            pokey_timers_run(timer);
        } else {
            a.nmi_cycle = NO_EVENT;
            raise_nmi();
        }
    }
}

// Where the access at `offset` into the step under way lands: its line (this one, or the
// next when the step has run into it) and its colour clock there.
struct BeamPlace {
    int32_t line, clock;
};

BeamPlace access_place(int32_t offset) {
    int32_t cycle = antic_dma_access_cycle(offset);
    int32_t line = beam.vcount;
    if (cycle >= CYCLES_PER_LINE) cycle -= CYCLES_PER_LINE, ++line;
    return {line, 2 * cycle + COLOUR_WRITE_DELAY};
}

// The objects a GTIA write moves or resizes, placed as the write leaves them: whether one of
// them lies on the picture starting before the colour clock `clock` (so a line drawn whole
// after the write would show it where the beam has passed), or from `clock` on (so a line
// drawn whole before the write would miss it).
struct MovedObjects {
    bool before = false, after = false;
};

MovedObjects moved_objects(uint8_t index, uint8_t value, int32_t clock) {
    MovedObjects moved;
    if (index > gtia_index(SIZEM)) return moved;
    uint8_t &reg = gameImage[GTIA_BASE + index];
    const uint8_t old = reg;
    reg = value;
    const auto note = [&](uint8_t position_index, uint8_t width_index) {
        const int32_t position = gameImage[GTIA_BASE + position_index];
        if (!pm_beam_on_picture(position, pm_beam_width(width_index))) return;
        (position < clock ? moved.before : moved.after) = true;
    };
    if (index < gtia_index(SIZEP0)) note(index, index);
    else if (index < gtia_index(SIZEM)) note(index - 8, index);
    else
        for (uint8_t m = 4; m < 8; ++m) note(m, index);
    reg = old;
    return moved;
}

// A write of a graphics register whose object takes its graphics by DMA: a line drawn whole
// later would fetch them again over the write.
bool graphics_by_dma(uint8_t index) {
    const uint8_t dmactl = gameImage[DMACTL], gractl = gameImage[GRACTL];
    if (index >= gtia_index(GRAFP0) && index < gtia_index(GRAFM)) return (dmactl & DMA_PLAYERS) && (gractl & 0x02);
    if (index == gtia_index(GRAFM)) return (dmactl & DMA_MISSILES) && (gractl & 0x01);
    return false;
}

// The line whose players and missiles are drawn by stretches (pm_beam.cpp), and the colour
// clock they are drawn up to; -1 when none is.
int32_t stretch_line = -1;
int32_t stretch_drawn_to = 0;
// The line under way once its players and missiles are drawn whole, and the registers they
// were drawn with, so that a playfield painted again on it has them painted over it again;
// -1 when it is not.
int32_t whole_line = -1;
PmRegisters whole_line_registers{};
int32_t whole_line_end = PM_LINE_END;  // where its objects end, when the caller knows

void paint_over_whole_line(int32_t line, int32_t clock) {
    if (line == whole_line) pm_beam_paint_over(line, clock, whole_line_registers);
}

void finish_stretches() {
    if (stretch_line < 0) return;
    pm_beam_draw(stretch_line, stretch_drawn_to, PM_LINE_END);
    stretch_line = -1;
}

// Before a GTIA access that changes or reads what the line's players and missiles show (a
// register write, HITCLR, a collision read): the lines before drawn, and this one drawn up
// to the colour clock where the access lands. A line on which the access comes before every
// object stays to be drawn whole with what the access leaves, one on which it comes after
// all of them is drawn whole now; only a line the access splits is drawn by stretches.
void players_before_access(bool writes, uint8_t index, uint8_t value, bool repaints) {
    const BeamPlace at = access_place(nmos_access_offset);
    if (stretch_line >= 0) {
        if (at.line != stretch_line) {
            antic_dma_draw_players();
            return;
        }
        pm_beam_draw(stretch_line, stretch_drawn_to, at.clock);
        stretch_drawn_to = std::max(stretch_drawn_to, at.clock);
        return;
    }
    if (at.line != beam.vcount || players_lines == 0 || players_first_line + players_lines - 1 != beam.vcount) {
        antic_dma_draw_players();
        return;
    }
    const PmSpan span = pm_beam_span();
    const MovedObjects moved = writes ? moved_objects(index, value, at.clock) : MovedObjects{};
    // A playfield colour or PRIOR write among the objects changes only what they meet (and
    // the fifth player's colour): the line is drawn whole before it, its collisions those of
    // the registers before it on the pixels before it (the same registers met as after it,
    // on the playfield painted again), and the objects painted over the playfield again from
    // the write's colour clock (paint_over_whole_line).
    if ((at.clock >= span.end && !moved.after) || repaints) {  // counts from the next line
        whole_line_end = span.end;
        antic_dma_draw_players();
        return;
    }
    --players_lines;
    antic_dma_draw_players();
    if (at.clock <= span.first && !moved.before && !(writes && graphics_by_dma(index))) {  // counts for the whole line
        players_first_line = beam.vcount;
        players_lines = 1;
        return;
    }
    stretch_line = beam.vcount;
    pm_beam_start_line(beam.vcount);
    pm_beam_draw(beam.vcount, 0, at.clock);
    stretch_drawn_to = at.clock;
}

// WSYNC holds the processor from its `from`th cycle on this line until the release: the
// cycles between are no longer the processor's (all the rest of the line unless
// `release_here`). Returns how many it gives up.
int32_t hold_until_release(int32_t from, bool release_here) {
    AnticDma &a = antic_dma;
    int32_t kept = std::clamp(from, 0, a.cpu_cycles);
    if (a.cpu_cycle_at != a.edited.data()) std::copy(a.cpu_cycle_at, a.cpu_cycle_at + a.cpu_cycles, a.edited.begin());
    a.cpu_cycle_at = a.edited.data();
    for (int32_t i = kept; i < a.cpu_cycles; ++i)
        if (release_here && a.edited[i] >= WSYNC_RESUME) a.edited[kept++] = a.edited[i];
    const int32_t given_up = a.cpu_cycles - kept;
    a.cpu_cycles = kept;
    return given_up;
}

// Whether the last line's end ran an event of its last cycles (set by next_line, cleared by
// its caller), kept out of next_line's own registers.
bool line_end_ran_events = false;

void next_line() {
    AnticDma &a = antic_dma;
    finish_stretches();
    whole_line = -1;
    if (event_before(CYCLES_PER_LINE)) {
        run_events_before(CYCLES_PER_LINE);
        line_end_ran_events = true;
    }
    const int32_t carried = -1 - beam.tickstoHSYNC;  // cycles the last step took from the next line
    beam.line_cycles += CYCLES_PER_LINE;
    beam.vcount = beam.vcount + 1 == LINES_PER_FRAME ? 0 : beam.vcount + 1;
    lay_out_line();
    // A WSYNC written too late for the last line's release: the step's own cycles that ran
    // into this line come first, then the processor waits for this line's release.
    if (a.wsync_next_line) hold_until_release(carried, true);
    a.wsync_next_line = false;
    beam.tickstoHSYNC = a.cpu_cycles - 1 - carried;
}
}  // namespace

void antic_dma_reset() {
    AnticDma &a = antic_dma;
    players_lines = 0;
    stretch_line = whole_line = -1;
    a = AnticDma{};
    a.cpu_cycle_at = a.edited.data();
    beam.vcount = 0;
    lay_out_line();
    beam.tickstoHSYNC = a.cpu_cycles - 1;
    schedule();
}

bool antic_dma_event_due() {
    // Most lines end with nothing due in them and start with nothing due in the next: the
    // next line laid out, and no countdown to an event.
    if (beam.tickstoHSYNC < 0) {
        line_end_ran_events = false;
        next_line();
        if (beam.tickstoHSYNC >= 0 && antic_dma.nmi_cycle == NO_EVENT && pokey_next_event() >= line_start() + CYCLES_PER_LINE) {
            antic_dma.event_cycle = NO_EVENT;
            beam.tickstilldraw = NO_COUNTDOWN;
            return !line_end_ran_events;
        }
    }
    for (int guard = 0; guard < LINES_PER_FRAME; ++guard) {
        if (beam.tickstoHSYNC < 0) {
            next_line();
            continue;
        }
        const int32_t used = cycles_used();
        if (used > 0) {
            const int32_t limit = antic_dma.cpu_cycle_at[used - 1] + 1;
            if (event_before(limit)) run_events_before(limit);
        }
        schedule();
        if (beam.tickstilldraw >= 0) return false;
    }
    return false;
}

void antic_dma_reschedule() { schedule(); }

void antic_dma_draw_players() {
    finish_stretches();
    if (players_lines == 0) return;
    pm_line_render(players_first_line, players_lines);
    if (players_first_line + players_lines - 1 == beam.vcount) {
        whole_line = beam.vcount;
        // With the line's own DMA bytes in GRAFP0-3 and GRAFM.
        whole_line_registers = pm_beam_registers(whole_line_end);
    }
    players_lines = 0;
    whole_line_end = PM_LINE_END;
}

void antic_dma_before_gtia_write(uint8_t index, uint8_t value, bool repaints) {
    players_before_access(true, index, value, repaints);
}

void antic_dma_before_collision_read() { players_before_access(false, 0, 0, false); }

void antic_dma_before_pm_dma_write() {
    if (stretch_line >= 0 && access_place(nmos_access_offset).line == stretch_line) {
        players_before_access(false, 0, 0, false);
        return;
    }
    antic_dma_draw_players();
}

// The playfield's colour from the colour clock where the write lands on: the mode line
// under way painted again, the pixels the beam has drawn kept, and the objects of a line
// drawn whole painted over it again. Picture x 0 is colour clock 48 (the normal playfield's
// left edge), two pixels a colour clock.
void antic_dma_colour_written() {
    int32_t cycle = antic_dma_access_cycle(nmos_access_offset);
    int32_t line = beam.vcount;
    if (cycle >= CYCLES_PER_LINE) cycle -= CYCLES_PER_LINE, ++line;
    if (line < FIRST_DISPLAY_LINE || line >= VBLANK_LINE) return;
    const int32_t colour_clock = 2 * cycle + COLOUR_WRITE_DELAY;
    if (pf_repaint(line - FIRST_DISPLAY_LINE, 2 * (colour_clock - NORMAL_PLAYFIELD_START)))
        paint_over_whole_line(line, colour_clock);
}

// ANTIC reads a cell's character data in the second half of the cell's fetch slot, on every
// scan line of the row: a CHBASE write counts from the first cell read after its cycle, and
// from the first cell of the next line when the step has run into it.
void antic_dma_chbase_written() {
    const AnticDma &a = antic_dma;
    const int mode = a.instruction & 0x0F;
    int width = gameImage[DMACTL] & 3;
    if (!character_mode(mode) || width == 0 || beam.vcount < FIRST_DISPLAY_LINE || beam.vcount >= VBLANK_LINE) return;
    if (a.instruction & DL_HSCROLL) width = std::min(width + 1, 3);
    const int32_t cycle = antic_dma_access_cycle(nmos_access_offset);
    int32_t row = beam.vcount - FIRST_DISPLAY_LINE, cell = 0;
    if (cycle >= CYCLES_PER_LINE) {
        ++row;
    } else {
        const int32_t spacing = BYTE_SPACING[mode];
        const int32_t first_read = WINDOW_START[width] + spacing / 2;
        if (cycle >= first_read) cell = (cycle - first_read) / spacing + 1;
    }
    if (pf_repaint_from_cell(row, cell) && cycle < CYCLES_PER_LINE) paint_over_whole_line(beam.vcount, 2 * cycle);
}

// ANTIC takes DMACTL at each of its DMA cycles: the cycles after the write are those of a
// line laid out for the new value (the players' and missiles' fetches, the playfield's by
// the new width), the cycles up to the write as they were. The display list's own fetches
// and the picture follow from the next line and the next mode line.
void antic_dma_dmactl_written() {
    AnticDma &a = antic_dma;
    if (a.line_key == NO_LINE_KEY || beam.vcount < FIRST_DISPLAY_LINE || beam.vcount >= VBLANK_LINE) return;
    const uint8_t dmactl = gameImage[DMACTL];
    uint32_t key = a.line_key & ~(KEY_MISSILES | KEY_PLAYERS | 3u << KEY_WIDTH_SHIFT);
    if (dmactl & (DMA_MISSILES | DMA_PLAYERS)) key |= KEY_MISSILES;
    if (dmactl & DMA_PLAYERS) key |= KEY_PLAYERS;
    if ((a.line_key >> KEY_MODE_SHIFT) & 0x0F) {
        int width = dmactl & 3;
        if (width && (a.instruction & DL_HSCROLL)) width = std::min(width + 1, 3);
        key |= static_cast<uint32_t>(width) << KEY_WIDTH_SHIFT;
    }
    const int32_t write_at = cycles_used() + nmos_access_offset;
    if (key == a.line_key || write_at < 0 || write_at >= a.cpu_cycles) return;
    const int32_t write_cycle = a.cpu_cycle_at[write_at];
    const LineLayout &after = layout_for(key);
    std::array<uint8_t, CYCLES_PER_LINE> merged;
    std::copy(a.cpu_cycle_at, a.cpu_cycle_at + write_at + 1, merged.begin());
    int32_t count = write_at + 1;
    for (int32_t i = 0; i < after.cpu_cycles; ++i)
        if (after.cpu_cycle_at[i] > write_cycle) merged[count++] = after.cpu_cycle_at[i];
    std::copy(merged.begin(), merged.begin() + count, a.edited.begin());
    a.cpu_cycle_at = a.edited.data();
    beam.tickstoHSYNC += count - a.cpu_cycles;
    a.cpu_cycles = count;
    a.line_key = key;
    schedule();
}

int32_t antic_dma_access_cycle(int32_t offset) {
    const int32_t at = cycles_used() + offset;
    if (at < 0) return 0;  // the countdown of the other profile's beam, before a reset lays out line 0
    if (at < antic_dma.cpu_cycles) return antic_dma.cpu_cycle_at[at];
    return CYCLES_PER_LINE + (at - antic_dma.cpu_cycles);
}

uint64_t antic_dma_access_time(int32_t offset) { return line_start() + static_cast<uint64_t>(antic_dma_access_cycle(offset)); }

uint64_t antic_dma_now() { return antic_dma_access_time(0); }

uint8_t antic_dma_vcount(int32_t offset) {
    const int32_t cycle = antic_dma_access_cycle(offset);
    int32_t line = beam.vcount + cycle / CYCLES_PER_LINE + (cycle % CYCLES_PER_LINE >= VCOUNT_STEP_CYCLE ? 1 : 0);
    if (line >= LINES_PER_FRAME) line -= LINES_PER_FRAME;
    return static_cast<uint8_t>(line / 2);
}

// WSYNC holds the processor's next read until the release: the cycles from the step's end
// to the release are no longer the processor's. A write on this line up to cycle 103 waits
// for this line's release; a later one gives up the rest of this line and waits for the
// next line's, as does a write that a step running into the next line makes there.
void antic_dma_wsync(int32_t offset, int32_t step_cycles) {
    AnticDma &a = antic_dma;
    const int32_t end = cycles_used() + step_cycles;
    const int32_t write_cycle = antic_dma_access_cycle(offset);
    if (write_cycle <= WSYNC_LAST_WRITE && end < a.cpu_cycles) {
        beam.tickstoHSYNC -= hold_until_release(end, true);
    } else {
        if (write_cycle < CYCLES_PER_LINE) beam.tickstoHSYNC -= hold_until_release(end, false);
        a.wsync_next_line = true;
    }
    schedule();
}

void antic_dma_save_state(StateWriter &out) {
    antic_dma_draw_players();  // before the picture's section
    const AnticDma &a = antic_dma;
    for (int32_t v : {a.cpu_cycles, a.event_cycle, a.nmi_cycle, a.rows, a.row}) out.i32(v);
    std::array<uint8_t, 114> cycles{};
    std::copy(a.cpu_cycle_at, a.cpu_cycle_at + a.cpu_cycles, cycles.begin());
    out.bytes(cycles.data(), cycles.size());
    for (uint8_t v : {a.nmi_kind, a.instruction, static_cast<uint8_t>(a.waiting_for_vblank), static_cast<uint8_t>(a.wsync_next_line)})
        out.u8(v);
}

bool antic_dma_load_state(StateReader &in, bool apply) {
    int32_t v[5];
    for (int32_t &x : v) x = in.i32();
    const uint8_t *at = in.bytes(antic_dma.edited.size());
    uint8_t b[4];
    for (uint8_t &x : b) x = in.u8();
    if (in.failed() || !at || v[0] < 0 || v[0] > CYCLES_PER_LINE) return false;
    if (!apply) return true;
    stretch_line = whole_line = -1;  // the state's picture has its lines drawn whole
    antic_dma.line_key = NO_LINE_KEY;
    AnticDma &a = antic_dma;
    a.cpu_cycles = v[0], a.event_cycle = v[1], a.nmi_cycle = v[2], a.rows = v[3], a.row = v[4];
    std::copy(at, at + a.edited.size(), a.edited.begin());
    a.cpu_cycle_at = a.edited.data();
    a.nmi_kind = b[0], a.instruction = b[1], a.waiting_for_vblank = b[2] != 0, a.wsync_next_line = b[3] != 0;
    return true;
}
