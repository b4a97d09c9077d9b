// A host of the chip tests' own: the controllers' triggers, lower fire buttons, pots and a
// waiting keypad key as a test sets them, reaching the chips through the machine's host
// seam alone, as any front end's do (the keyboard, mouse and joystick mapping has its own
// tests, in test_host_input.cpp).
#pragma once
#include <cstdint>

#include "core/machine.h"

struct TestControllers {
    bool trigger[4] = {};
    bool lower_button[4] = {};
    uint8_t pot[8] = {};
    int waiting_key = -1;  // a keypad code for the next key poll, or none
};
extern TestControllers test_controllers;

// Puts the test host's controller calls into `host` for its lifetime, everything released
// and the pots at `centre`; the seam it found (the log included) comes back after.
class TestHost {
public:
    explicit TestHost(uint8_t centre = 120);
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

private:
    HostSeam saved_;
};
