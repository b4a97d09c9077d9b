// The machine as one thing: its power-on and reset, its frames, its picture, the seam to
// the host, and the list of the state that decides what the machine does next.
// Implemented in machine.cpp.
//
// The seam. The core knows no window, no clock and no file but those it is handed; a
// front end drives it so:
//   calls    select_bios() or select_bios_bytes(), then machine_power_on(path), or
//            machine_load_bios() and machine_insert_cartridge(path) or
//            machine_insert_cartridge_bytes(bytes, length): each returns a LoadResult
//            (bus/cartridge.h) whose failure the front end prints and acts on;
//            machine_run_frame() once a frame; picture_finished() after it for the
//            frame's picture (384 x 300 console colour bytes, its left 320 columns and top
//            240 rows the television's screen) and colourtable (video/palette.h) for their
//            colours; the sound model's samples (pokey_sound_catch_up and pokey_sound_take,
//            chips/pokeysnd.h); machine_reset() for the console's reset; saved states in
//            memory (state_file_encode/decode, state.h), which a front end keeps where it
//            likes (the program's files: state_write/read_file, host/states.h).
//   provides `host` (HostSeam below): the controllers as the chips read them (triggers,
//            lower buttons, pots, the keypad's key), the vertical blank (present the
//            frame, take the sound, read the controllers: called inside the frame, at the
//            moment the console's beam reaches line 248, so nothing there may wait), and
//            the log for the core's messages with its context and their levels.
//   paces    the front end alone: machine_run_frame returns at the vertical blank, and how
//            long to wait before the next is the front end's affair (the core never sleeps).
#pragma once
#include <cstdint>

#include "core/registers.h"

// ---- The machine's state -----------------------------------------------------------------
// Everything that decides what the machine does next, by module; a saved state holds it,
// each module's part a section of its own. Most of it is one struct per chip or area, its
// declared values those of power-on, with the list of its section's fields (serialise) and
// the check of a loaded one (valid) beside it; the older names of its fields are references
// into it while the code moves over.
//   bus/memory       memory5200 (the image; gameImage points at it), mapper (region table)
//   bus/cartridge    cartridge: the board, its ROM and the 40K board's banks
//   cpu/cpu6502      cpu: registers, clocks, interrupt bookkeeping, the machine profile
//                    (opcode, savepc, value, sum, saveflags and help are scratch within one
//                    instruction)
//   cpu/nmos6502     nmos6502: halted, the NMI edge, the last interrupt poll
//   chips/antic      antic: NMIEN, NMIST
//   chips/beam       beam: the line and frame counters, the display list's place
//   chips/gtia       gtia: the triggers
//   chips/pokey      pokey: IRQEN, IRQST, the keypad code, the break key
//   chips/pokeysnd   the model (the four channels' counters, dividers, outputs and the
//                    noise table); the sound timeline (its start, the samples made) and its
//                    queue of samples
//   video/playfield  playfield: the scan address, the DLI flag, the colours latched
//   video/pmg        pmg: the collision latches, the player colours
//   video            the picture drawn so far in this frame (below)
//   random           random_state, behind RANDOM and the noise table
//   end_run_requested below (run control: a state is taken between runs, so it is not kept)
// Host things (the window, the audio device, the controller choice, the calibration, the
// frame-rate figure) are not machine state.
//
// Machine names the parts in the order machine_power_on brings them up; each is the global
// instance its module keeps (and that the run loop reaches directly, at no cost).
struct Cpu6502;
struct Nmos6502;
struct Cartridge;
struct Beam;
struct Antic;
struct Gtia;
struct Pokey;
struct Playfield;
struct Pmg;
struct RandomState;
struct Machine {
    Cpu6502 &cpu;
    Nmos6502 &nmos6502;
    uint8_t (&memory)[65536];
    Cartridge &cartridge;
    Beam &beam;
    Antic &antic;
    Gtia &gtia;
    Pokey &pokey;
    Playfield &playfield;
    Pmg &pmg;
    RandomState &random;
};
extern Machine machine;

// The picture the renderers draw: PICTURE_WIDTH x PICTURE_HEIGHT, one console colour byte a
// pixel (the overscan columns included), rows reached through `line`. The beam clock hands
// it to the host at every vertical blank and then starts the next frame on a cleared
// picture (picture_next_frame): two pictures take turns, so the one handed over stays as
// it is through the next frame, for a host that copies it only when it must. A front end
// turns the colour bytes into its own pixels through colourtable (video/palette.h).
struct Picture {
    static constexpr int w = PICTURE_WIDTH;
    static constexpr int h = PICTURE_HEIGHT;
    uint8_t *line[PICTURE_HEIGHT];
};
// The two pictures. Their rows are the core's own; a caller may point them at rows of its
// own before the first frame (the fuzz harness's, with guard bytes around them).
extern Picture pictures[2];
extern Picture *gfxdest;  // the one being drawn: pictures[0] or pictures[1]
// Told of a picture before it is cleared for the next frame or written by a state load, so
// that a host still to copy it does so first.
extern void (*picture_reuse_hook)(const Picture *picture);

// Row y of the picture, or null for a row outside it.
inline uint8_t *picture_row(int y) {
    return static_cast<unsigned>(y) < PICTURE_HEIGHT ? gfxdest->line[y] : nullptr;
}

// Both pictures cleared, the first one being drawn (told to picture_reuse_hook first).
void picture_power_on();
// The whole picture to colour 0, or to one colour.
void clear_picture();
void picture_fill(uint8_t colour);
// At the vertical blank, after the host has had the picture: the other one, cleared.
void picture_next_frame();
// The picture of the frame last finished (the one host.vertical_blank was handed), as it
// stays until the next vertical blank: what a front end shows after machine_run_frame.
const Picture *picture_finished();

// The picture in a saved state: its rows up to the last one drawn on (none just after the
// vertical blank has cleared it).
struct StateWriter;
struct StateReader;
void picture_save_state(StateWriter &out);
bool picture_load_state(StateReader &in, bool apply);

// ---- Lifecycle ---------------------------------------------------------------------------

// Switches the console on with nothing in its slot: every part at its power-on values, in
// Machine's order (the processor with the profile chosen, the memory image and region table,
// the empty slot, the beam at the top of a frame with its clock at 0, ANTIC, GTIA, POKEY, the
// sound model, the playfield and player/missile latches, the generator from the seed
// chosen, the picture). The processor is not reset: machine_reset does that once there is a
// reset vector to read.
void machine_power_on();

// Powers the machine on (above), loads the BIOS and the cartridge and resets the machine:
// the two steps below in one. A failed load returns its error (the caller prints
// it and ends with its exit code) and leaves the machine without a cartridge.
struct LoadResult;
LoadResult machine_power_on(const char *cartridge_path);
// The first half: a machine just powered on with the BIOS in it (the menu loads it before it asks for
// the cartridge, so that a missing BIOS is told first).
LoadResult machine_load_bios();
// The second half: the cartridge file, or the whole file's bytes, into the image, then
// machine_reset.
LoadResult machine_insert_cartridge(const char *cartridge_path);
LoadResult machine_insert_cartridge_bytes(const uint8_t *file, uint32_t length);
// A machine with nothing in it yet, for a saved state to fill: the region table, an empty
// image and the processor's tables.
void machine_power_on_for_state();

// What the console's reset does and every entry point relies on: the processor from the
// reset vector, the beam clock at the top of a frame, NMIEN and NMIST clear, the triggers
// released, POKEY's interrupt registers and keypad latch cleared, the collision latches
// clear, the display-list and scan pointers at 0, the cartridge's banks at 0. The memory
// image is left as it is but for the bank windows.
void machine_reset();

// Runs the machine to the end of the next frame: returns once the instruction in which the
// beam reached the vertical blank has finished (host.vertical_blank has had the frame), or
// sooner when the run is ended (request_end_of_run, whose grace cycles then run even past
// a vertical blank) or the debugger's instruction hook stops the processor. True when the
// frame ended. The frames of one run share one budget of processor cycles, as if the run
// went on without stopping: the machine is what one exec6502 run of them all would leave,
// and a state taken between frames what a run ended at that vertical blank would (the
// processor's budget, cpu.timer_ticks, reads 0 there, the rest of it kept for the next frame).
bool machine_run_frame();
// A run of at most `cycles` processor cycles, as exec6502(cycles), that returns at the end
// of the instruction in which the beam reached the vertical blank: true then, with
// cpu.timer_ticks holding what the run has left, so that the caller can do its work between
// frames (pace, read the controllers; request_end_of_run ends the run) and go on with
// exec6502(cpu.timer_ticks), or another call of this, as the one run would have gone on. False
// when the run ended otherwise: its cycles spent, request_end_of_run, the debugger's hook.
bool machine_run_until_frame_end(int32_t cycles);
// The beam clock's word that the vertical blank is done (beam.cpp).
void machine_frame_ended();

// Ends the current exec6502 run: the instruction under way finishes, then at most
// `grace_cycles` more run. Also sets end_run_requested, so that a command that runs the
// processor in many short runs (the monitor's run to an address) stops too; whoever acts
// on it clears it.
void request_end_of_run(int32_t grace_cycles = 0);
extern bool end_run_requested;

// ---- The host seam -----------------------------------------------------------------------
// How much a message matters: a failure, something done otherwise than asked, what a player
// is told of every load (the BIOS and the cartridge's board), the progress of a load, and
// what only someone looking inside a game wants (a chip register read that the console does
// not have).
enum class LogLevel : uint8_t { error, warning, notice, info, debug };

// The chips ask these, never the host's key, mouse or joystick tables; the front end fills
// them in before the first run. The defaults are a console with nothing plugged in.
struct HostSeam {
    bool (*trigger_held)(int trigger);  // TRIG0..TRIG3: the upper fire button of controller 1..4
    bool (*lower_button_held)(int controller);  // the lower fire button of controller 1..4
    uint8_t (*pot_position)(int pot);   // POT0..POT7 as the chip reads them
    void (*poll_keys)();                // takes a waiting host key: keypad_latch, or a hot key
    void (*vertical_blank)();           // the frame is complete: present it, stream the audio,
                                        // poll the controllers
    // The core's messages, one line each without its newline, with `log_context` as given.
    // The default writes every level to standard error, as the program does.
    void (*log)(void *context, LogLevel level, const char *message);
    void *log_context;
};
extern HostSeam host;

// A message through host.log, formatted as printf does.
[[gnu::format(printf, 2, 3)]] void machine_log(LogLevel level, const char *format, ...);
