// The signal thread: it waits for SIGINT, SIGTERM and SIGHUP, held in every other thread,
// and turns the first into a request to end (see signals.h).
#include "host/signals.h"

#include <allegro.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {
std::atomic<int> received{0};
// Whether the signal thread may press Esc. Held while it presses one, so that shutting
// down waits for the key in hand.
enum class Keys { not_yet, allowed, stopped };
std::mutex keys_lock;
Keys keys = Keys::not_yet;

// Until the program leaves, Esc every tenth of a second: a prompt with a line begun takes
// one to abandon the line and another to leave, and a dialog opened meanwhile one more.
constexpr auto ESC_EVERY = std::chrono::milliseconds(100);

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void wait_for_signal() {
    const sigset_t set = ending_signals();
    int number = 0;
    if (sigwait(&set, &number) != 0) return;
    received = number;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(keys_lock);
            if (keys == Keys::stopped) return;
            if (keys == Keys::allowed) simulate_keypress((KEY_ESC << 8) | 27);
        }
        std::this_thread::sleep_for(ESC_EVERY);
    }
}
}  // namespace

void signals_take_over() {
    const sigset_t set = ending_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(wait_for_signal).detach();
}

void signals_keyboard_ready() {
    std::lock_guard<std::mutex> hold(keys_lock);
    if (keys == Keys::not_yet) keys = Keys::allowed;
}

int signals_received() { return received; }

void signals_stop_keys() {
    std::lock_guard<std::mutex> hold(keys_lock);
    keys = Keys::stopped;
}
