// Saved states and rewind during a run: the slot keys, the message they leave on the
// picture, the slot files in the user's data folder, and the rewind key. Whatever they do
// to the machine happens between two instructions: the vertical blank asks the run to stop
// there, and the run loop hands over to states_perform before it goes on. Implemented in
// states.cpp.
#pragma once
#include <allegro.h>
#include <cstddef>
#include <cstdint>

extern int state_slot;  // 1..9

// How a slot's save reaches the disk. False (the default): the save waits for its file, so
// its message comes at once (headless runs, whose time is emulated time, and the tests).
// True (the window): the state is encoded at once and a writer thread writes, syncs and
// renames the file while the game goes on; the message comes at the first frame after the
// file is in place (or could not be), never before.
extern bool state_saves_in_background;

// Waits for a slot's file still being written and tells its message. The window calls it
// when a run ends; the program's exit does too, whatever ends it.
void states_finish_writes();
// True while a slot's file (or another file queued here) is being written or its message is
// still to be told.
bool states_write_pending();
// Another file of the host's written by the slots' writer: waits for the write in flight,
// then runs `write` on the writer thread and `tell` on this one once it is done, at the first
// frame after (states_vertical_blank) or when it is waited for. Without background saves,
// both run before this returns, as a slot's save does. The data `write` takes is the
// writer's until `tell` has run.
void states_queue_file_write(void (*write)(), void (*tell)());

// At the start of a run: the keys and the vertical blank's requests take effect from here
// on, the rewind ring is emptied and, with `rewind`, started. Before it, nothing here stops
// a run (a run of a fixed number of cycles never calls it).
void states_run_start(bool rewind);

// The hot keys: F10 saves to the slot, Shift+F10 steps the slot, F11 loads from it.
void state_hot_key(int scancode);

// First thing in a vertical blank: true for a frame replayed unseen during a rewind, for
// which the host shows, streams and polls nothing.
bool replaying_unseen();
// Once a frame, after the key poll: follows the rewind key, takes the ring's states and
// asks the run to stop for whatever is due.
void states_vertical_blank();

// After exec6502 returns: does what the vertical blank asked for. True when it did, and
// the run goes on.
bool states_perform();

// exec6502 with states_perform between its runs, until the run really ends.
void run_with_states(int32_t budget);

// The last message ("State 2 saved"), drawn on the picture for two seconds, a line of the
// font for each line of the message.
void draw_state_message(BITMAP *picture);
// True while there is such a message to draw.
bool state_message_due();
// The rows from the picture's top that hold the message drawn next (none when none is due).
int state_message_rows();

// A hot key's message ("Controller is now Mouse."), shown the same way; '\n' breaks its lines.
void show_host_message(const char *text);

// The slot file: $XDG_DATA_HOME/kiv5200/NAME-N.kivstate (or ~/.local/share/kiv5200/...),
// NAME the file name of the cartridge loaded, without its extension, made safe as a file
// name (see state_slot_name). Empty when there is no home.
const char *state_slot_path(int slot);

// After a cartridge is loaded from `path`: its slots are named after that file from now
// on, whatever name a state loaded later carries. Before any (a run from a state alone),
// the name the state carries names them.
void states_cartridge_loaded(const char *path);

// A cartridge's name as a slot's NAME: the part after the last '/', without its
// extension, at most 63 bytes; control characters, backslashes and a '.' that starts the name
// or follows another become '_', and an empty name is "nocart". Such a name stays in the
// data folder.
void state_slot_name(const char *cartridge, char *name, size_t size);

// A state file, written whole or not at all (host/safe_write.h): false, with
// state_error() saying why ("cannot be written", "cannot be written (not a regular
// file)"), and nothing at `path` changed.
bool state_write_file(const char *path, const char *program_version);
// Reads a state file (a regular file of at most STATE_FILE_CAPACITY bytes) and loads it:
// false, with state_error() saying why ("cannot be read", "cannot be read (not a regular
// file)", "is not a saved state (too large)", or the decoder's reasons).
bool state_read_file(const char *path);
