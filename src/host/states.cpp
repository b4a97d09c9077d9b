// The run-time side of saved states: slot files, the hot keys' requests and their message,
// the writer thread that puts a slot's file on the disk, and rewind. The ring takes a state
// every REWIND_INTERVAL frames. Holding the rewind key steps one frame back per frame shown:
// the newest state at least two frames back is loaded, the frames up to one before the
// target are replayed unseen, and the frame that follows is shown, so the picture runs
// backwards at the game's own pace.
//
// A slot's save is the state encoded in memory on the emulation thread, between two frames
// (under a millisecond), and the file written, synced and renamed (host/safe_write.h) on the
// writer thread, which waits for the disk in its place. Its message ("State 1 saved", or
// why not) is told once the file is on the disk, at the first frame after: a failed write is
// never shown as saved. F12's picture goes the same way (states_queue_file_write). One write
// is in flight at a time; the next write, a load or a file write of its slot, the end of a
// run and the program's exit wait for it first.
#include "host/states.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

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
bool state_saves_in_background = false;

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

// ---- The writer thread ---------------------------------------------------------------------
// The emulation thread fills the job and queues it; the writer takes it, writes and marks it
// done; the emulation thread tells its message and makes the job idle again. Between queued
// and done the job's buffer and path are the writer's alone. A job is a slot's file or
// another file of the host's (F12's picture), whose own data its two steps keep.
enum class WriteStage : uint8_t { idle, queued, done };
struct SlotWrite {
    std::atomic<WriteStage> stage = WriteStage::idle;  // changed under write_lock, read anywhere
    bool stopping = false;                // under write_lock: the program is ending
    void (*work)() = nullptr;  // on the writer thread
    void (*tell)() = nullptr;  // on the emulation thread, once the work is done
    int slot = 0;
    size_t size = 0;
    char path[sizeof slot_path] = "";
    const char *failure = nullptr;  // the writer's finding: null when the file is in place
};
SlotWrite job;
uint8_t write_buffer[STATE_FILE_CAPACITY];
std::mutex write_lock;
std::condition_variable write_wake;
std::thread writer;

void write_queued_file() {
    SafeWrite w;
    if (!make_folders_for(job.path)) job.failure = "cannot be written (no data folder)";
    else if (!safe_write_file(job.path, write_buffer, job.size, w))
        job.failure = w.not_regular ? "cannot be written (not a regular file)" : "cannot be written";
    else job.failure = nullptr;
}

void writer_loop() {
    std::unique_lock lock(write_lock);
    for (;;) {
        write_wake.wait(lock, [] { return job.stage == WriteStage::queued || job.stopping; });
        if (job.stage != WriteStage::queued) return;
        lock.unlock();
        job.work();
        lock.lock();
        job.stage = WriteStage::done;
        write_wake.notify_all();
    }
}

void tell_slot_message() {
    if (job.failure) say("State %d %s", job.slot, job.failure);
    else say("State %d saved", job.slot);
}

// The job's message, once it is done; the job is idle again.
void tell_finished_write() {
    job.tell();
    job.stage = WriteStage::idle;
}

// Waits for the write in flight, if any, and tells its message.
void finish_write() {
    std::unique_lock lock(write_lock);
    if (job.stage == WriteStage::idle) return;
    write_wake.wait(lock, [] { return job.stage == WriteStage::done; });
    tell_finished_write();
}

// At the program's exit, before the thread's own end: the last write finished and told,
// then the writer stopped.
void stop_writer() {
    finish_write();
    {
        std::lock_guard lock(write_lock);
        job.stopping = true;
    }
    write_wake.notify_all();
    if (writer.joinable()) writer.join();
}

// Before a file of `path` is read or written here: a write of it still in flight first.
void finish_write_to(const char *path) {
    // The path is the emulation thread's own, set before the job was queued.
    if (job.stage != WriteStage::idle && job.work == write_queued_file && std::strcmp(job.path, path) == 0)
        finish_write();
}

// Hands the job to the writer (made on the first job), or, when no thread can be had, does
// it here; without background saves it is waited for at once. The job in flight before it
// must be finished.
void queue_write(void (*work)(), void (*tell)()) {
    job.work = work;
    job.tell = tell;
    if (!writer.joinable()) {
        try {
            writer = std::thread(writer_loop);
        } catch (const std::system_error &) {  // no thread to be had: the write is this one's
            work();
            return tell();
        }
        std::atexit(stop_writer);
    }
    {
        std::lock_guard lock(write_lock);
        job.stage = WriteStage::queued;
    }
    write_wake.notify_all();
    if (!state_saves_in_background) finish_write();
}

void save_slot() {
    const char *path = state_slot_path(state_slot);
    if (!path[0]) return say("State %d cannot be written (no data folder)", state_slot);
    finish_write();  // the buffer is the writer's until then
    job.size = state_file_encode(write_buffer, sizeof write_buffer, emu_version);
    if (job.size == 0) return say("State %d cannot be written (the state is too large)", state_slot);
    job.slot = state_slot;
    std::snprintf(job.path, sizeof job.path, "%s", path);
    queue_write(write_queued_file, tell_slot_message);
}

void load_slot() {
    const char *path = state_slot_path(state_slot);
    finish_write_to(path);  // a save of the slot still on its way is not "empty"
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
    if (job.stage == WriteStage::done) {
        std::lock_guard lock(write_lock);
        tell_finished_write();
    }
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

int state_message_rows() {
    if (message_frames <= 0) return 0;
    int lines = 1;
    for (const char *c = message; *c; ++c) lines += *c == '\n';
    return MESSAGE_Y + lines * text_height(font);
}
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

void states_finish_writes() { finish_write(); }
void states_queue_file_write(void (*write)(), void (*tell)()) {
    finish_write();
    queue_write(write, tell);
}
bool states_write_pending() { return job.stage != WriteStage::idle; }

bool state_write_file(const char *path, const char *program_version) {
    finish_write_to(path);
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
    finish_write_to(path);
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
