// The run-time side of saved states: slot files, the hot keys' requests and their message,
// and rewind. The ring takes a state every REWIND_INTERVAL frames. Holding the rewind key
// steps one frame back per frame shown: the newest state at least two frames back is
// loaded, the frames up to one before the target are replayed unseen, and the frame that
// follows is shown, so the picture runs backwards at the game's own pace.
#include "host/states.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "core/state.h"
#include "core/cpu/cpu6502.h"
#include "host/host.h"
#include "host/rewind.h"
#include "host/safe_read.h"
#include "host/safe_write.h"
#include "host/settings.h"

int state_slot = 1;

namespace {
constexpr int SLOTS = 9;
constexpr int MESSAGE_FRAMES = 120;
constexpr int MESSAGE_X = 4;
constexpr int MESSAGE_Y = 4;
constexpr int MESSAGE_COLOUR = 15;
constexpr int32_t RUN_BUDGET = 200000000;  // a replayed frame ends at its vertical blank long before

enum Action : uint8_t { SAVE = 1, LOAD = 2, REWIND_STEP = 4, TAKE_STATE = 8 };

uint8_t requested = 0;  // by the hot keys, until the next vertical blank
uint8_t pending = 0;    // for the next instruction boundary
bool active = false;  // from the first states_run_start on
bool rewind_on = false;
bool replaying = false;
int64_t game_frame = 0;  // frames since the run started, less those rewound
// Room for a hot key's message of a few lines (a screenshot's full path among them).
char message[512];
int message_frames = 0;
char slot_path[4096];
char loaded_cartridge[CARTRIDGE_NAME_SIZE];  // the slots' NAME once a cartridge file is loaded
uint8_t file_buffer[STATE_FILE_CAPACITY];  // a state file as written and as read

void say(const char *format, auto... args) {
    std::snprintf(message, sizeof message, format, args...);
    message_frames = MESSAGE_FRAMES;
    std::fprintf(stderr, "%s\n", message);
}

void save_slot() {
    const char *path = state_slot_path(state_slot);
    if (!path[0] || !make_folders_for(path)) return say("State %d cannot be written (no data folder)", state_slot);
    if (state_write_file(path, emu_version)) say("State %d saved", state_slot);
    else say("State %d %s", state_slot, state_error());
}

void load_slot() {
    const char *path = state_slot_path(state_slot);
    struct stat st {};
    if (!path[0] || lstat(path, &st) != 0) return say("State %d is empty", state_slot);
    if (state_read_file(path)) say("State %d loaded", state_slot);
    else say("State %d %s", state_slot, state_error());
}

// Runs `count` frames that nobody sees.
void replay(int64_t count) {
    replaying = true;
    for (int64_t i = 0; i < count; ++i) {
        exec6502(RUN_BUDGET);
        end_run_requested = false;
    }
    replaying = false;
}

void rewind_step() {
    int64_t target = game_frame - 2;
    int64_t found = rewind_back_to(target < 0 ? 0 : target);
    if (found < 0) return;
    if (found < target) replay(target - found);
    game_frame = found > target ? found : target;
}
}  // namespace

void states_run_start(bool rewind) {
    active = true;
    requested = pending = 0;
    replaying = false;
    game_frame = 0;
    rewind_on = rewind && rewind_start();
    if (rewind_on) rewind_push(0);
}

void state_hot_key(int scancode) {
    if (scancode == KEY_F11) {
        requested |= LOAD;
    } else if (key_shifts & KB_SHIFT_FLAG) {
        state_slot = state_slot % SLOTS + 1;
        say("State slot %d", state_slot);
    } else {
        requested |= SAVE;
    }
}

bool replaying_unseen() {
    if (replaying) request_end_of_run();
    return replaying;
}

void states_vertical_blank() {
    ++game_frame;
    // A run that ends now (Esc, the close button, a frame limit, the monitor) takes nothing.
    if (!active || end_run_requested || debug_mode) {
        requested = 0;
        return;
    }
    pending = requested;
    requested = 0;
    if (rewind_on && key[KEY_BACKSPACE]) pending |= REWIND_STEP;
    else if (rewind_on && game_frame % REWIND_INTERVAL == 0) pending |= TAKE_STATE;
    if (pending) request_end_of_run();
}

bool states_perform() {
    if (!pending) return false;
    uint8_t now = pending;
    pending = 0;
    end_run_requested = false;
    if (now & SAVE) save_slot();
    if (now & LOAD) load_slot();
    if (now & REWIND_STEP) rewind_step();
    if (now & TAKE_STATE) rewind_push(game_frame);
    return true;
}

void run_with_states(int32_t budget) {
    do exec6502(budget);
    while (states_perform());
}

bool state_message_due() { return message_frames > 0; }
void show_host_message(const char *text) {
    std::snprintf(message, sizeof message, "%s", text);
    message_frames = MESSAGE_FRAMES;
}

void draw_state_message(BITMAP *picture) {
    if (message_frames <= 0) return;
    --message_frames;
    // One line of the font a line of the message.
    int y = MESSAGE_Y;
    for (const char *line = message; *line; y += text_height(font)) {
        const char *end = std::strchr(line, '\n');
        size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        char shown[sizeof message];
        std::memcpy(shown, line, length);
        shown[length] = '\0';
        textout_ex(picture, font, shown, MESSAGE_X, y, MESSAGE_COLOUR, 0);
        line += length + (end ? 1 : 0);
    }
}

const char *state_slot_path(int slot) {
    const char *data = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    char folder[sizeof slot_path / 2];
    if (data && data[0] == '/') std::snprintf(folder, sizeof folder, "%s/kiv5200", data);
    else if (home && home[0]) std::snprintf(folder, sizeof folder, "%s/.local/share/kiv5200", home);
    else return "";
    char name[CARTRIDGE_NAME_SIZE];
    if (loaded_cartridge[0]) std::snprintf(name, sizeof name, "%s", loaded_cartridge);
    else state_slot_name(cartridge_identity.known ? cartridge_identity.name : "", name, sizeof name);
    std::snprintf(slot_path, sizeof slot_path, "%s/%s-%d.kivstate", folder, name, slot);
    return slot_path;
}

void states_cartridge_loaded(const char *path) { state_slot_name(path, loaded_cartridge, sizeof loaded_cartridge); }

void state_slot_name(const char *cartridge, char *name, size_t size) {
    const char *slash = std::strrchr(cartridge, '/');
    std::snprintf(name, size, "%s", slash ? slash + 1 : cartridge);
    if (char *dot = std::strrchr(name, '.'); dot && dot != name) *dot = '\0';
    unsigned char before = '.';  // a name that starts with a dot would be hidden, or ".."
    for (char *p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || c == '\\' || (c == '.' && before == '.')) *p = '_';
        before = c;
    }
    if (!name[0]) std::snprintf(name, size, "nocart");
}

bool state_write_file(const char *path, const char *program_version) {
    size_t size = state_file_encode(file_buffer, sizeof file_buffer, program_version);
    if (size == 0) {
        state_report_error("cannot be written (the state is too large)");
        return false;
    }
    SafeWrite w;
    if (safe_write_file(path, file_buffer, size, w)) return true;
    state_report_error(w.not_regular ? "cannot be written (not a regular file)" : "cannot be written");
    return false;
}

bool state_read_file(const char *path) {
    size_t size = 0;
    SafeRead r;
    if (!safe_read_into(path, file_buffer, STATE_FILE_CAPACITY, size, r)) {
        if (r.problem == ReadProblem::too_large) state_report_error("is not a saved state (too large)");
        else if (r.problem == ReadProblem::not_regular) state_report_error("cannot be read (not a regular file)");
        else state_report_error("cannot be read");
        return false;
    }
    return state_file_decode(file_buffer, size);
}
