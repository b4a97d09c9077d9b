// The chip tests' host (test_host.h).
#include "test_host.h"

#include "core/chips/pokey.h"

// Global because the lambdas below capture nothing and reach the test's settings by name.
TestControllers test_controllers;

// `saved_` copies `host` before the body replaces any call.
TestHost::TestHost(uint8_t centre) : saved_(host) {
    test_controllers = {};
    for (uint8_t &p : test_controllers.pot) p = centre;
    host.trigger_held = [](int trigger) { return test_controllers.trigger[trigger]; };
    host.lower_button_held = [](int controller) { return test_controllers.lower_button[controller]; };
    host.pot_position = [](int pot) { return test_controllers.pot[pot]; };
    // A waiting code is latched once, then set back to -1; 0 still counts as a code.
    host.poll_keys = [] {
        if (test_controllers.waiting_key < 0) return;
        keypad_latch(static_cast<uint8_t>(test_controllers.waiting_key));
        test_controllers.waiting_key = -1;
    };
}

TestHost::~TestHost() { host = saved_; }
