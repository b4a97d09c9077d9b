// The accurate profile's beam: ANTIC's frame of 262 lines of 114 cycles, the cycles its
// DMA takes from the processor on each line, WSYNC, VCOUNT at the cycle of the read and
// the NMIs at their cycle. Implemented in antic_dma.cpp; beam.cpp hands its events here
// when cpu.profile is accurate.
#pragma once
#include <array>
#include <cstdint>

// The beam's countdowns keep the meaning the run loops give them, counted in processor
// cycles: beam.tickstoHSYNC is the processor's cycles left on the line less one (so that it goes
// negative once the last is used) and beam.tickstilldraw those before the next event of the
// line. A line's DMA is laid out when the line starts: `cpu_cycle_at` points at the beam
// cycle of each cycle the processor has on it, in a layout kept for that kind of line, or
// in `edited` once a WSYNC has taken cycles out of it.
// The line is the beam's `vcount`, 0..261 here (the display is lines 8..247).
struct AnticDma {
    int32_t cpu_cycles = 0;             // the processor's cycles on this line
    std::array<uint8_t, 114> edited{};
    const uint8_t *cpu_cycle_at = edited.data();  // beam cycle (0..113) of the processor's n-th cycle
    int32_t event_cycle = 0;            // beam cycle of the next event on this line, or NO_EVENT
    int32_t nmi_cycle = 0;              // beam cycle of this line's NMI, or NO_EVENT once raised
    uint8_t nmi_kind = 0;               // NMIST bit of that NMI (DLI or VBI)
    // The display list: the instruction under way and where in it the beam is.
    uint8_t instruction = 0;
    int32_t rows = 0;                   // scan lines of the instruction's mode line
    int32_t row = 0;                    // this line's among them
    bool waiting_for_vblank = false;    // after a JVB, until the next frame's display
    bool wsync_next_line = false;       // a WSYNC that reaches past this line's release
    // What this line's DMA was laid out from (not saved: a loaded line keeps its layout
    // through a DMACTL write, NO_LINE_KEY).
    uint32_t line_key = 0;
};
inline constexpr uint32_t NO_LINE_KEY = 0xFFFFFFFF;
extern AnticDma antic_dma;

// Starts the frame at line 0, cycle 0 (the reset's beam).
void antic_dma_reset();
// The beam's event: a line end or an event within the line. Returns whether it was a line
// end with nothing run in it (no NMI, no POKEY timer) and nothing due on the next line, so
// that only the picture moved on and the processor, the interrupts and the clocks other
// than the beam's are as they were.
bool antic_dma_event_due();

// The processor's access `offset` cycles into the step under way: its beam cycle within
// the line (114 and on: the next line's) and its place on the machine's clock.
int32_t antic_dma_access_cycle(int32_t offset);
uint64_t antic_dma_access_time(int32_t offset);
// The machine's clock at the start of the step under way (beam_cycles for the profile).
uint64_t antic_dma_now();

// VCOUNT as the access at `offset` sees it: the line pair, stepping at cycle 111.
uint8_t antic_dma_vcount(int32_t offset);
// A write to WSYNC at `offset` into a step of `step_cycles`: the processor stops from the
// step's end until the release.
void antic_dma_wsync(int32_t offset, int32_t step_cycles);
// An event of another chip (POKEY's timers) may have moved: the line's next event again.
void antic_dma_reschedule();
// The players' and missiles' lines that have started drawn now: before a GTIA access, a
// DMACTL or PMBASE write, a state's picture.
void antic_dma_draw_players();
// Before a GTIA access that changes or reads what the players and missiles show, the
// players' lines drawn up to the colour clock where it lands: a write of GTIA register
// `index` (before it is stored), a collision read, a DMACTL or PMBASE write. After a colour
// or PRIOR write, the playfield painted again from its colour clock.
// `repaints`: a playfield colour or PRIOR write that paints the playfield again.
void antic_dma_before_gtia_write(uint8_t index, uint8_t value, bool repaints);
void antic_dma_before_collision_read();
void antic_dma_before_pm_dma_write();
void antic_dma_colour_written();
// After a DMACTL write: the line's DMA from the write's cycle on laid out for the new value.
void antic_dma_dmactl_written();
// After a CHBASE write: the cells of the character mode line under way whose character data
// ANTIC fetches after the write painted again with the new set.
void antic_dma_chbase_written();

struct StateWriter;
struct StateReader;
void antic_dma_save_state(StateWriter &out);
bool antic_dma_load_state(StateReader &in, bool apply);
