// The machine-code monitor: status panel, one-key commands, dumps and views.
// Implemented in monitor.cpp.
#pragma once
#include <cstdint>

int monitor();
void printhelp();
void hexview(uint16_t address);
uint16_t getaddr(uint16_t address);
void sprintbin(char *text, uint8_t value);
int getstring();
void display_charset();

// Headless runs with --debug --monitor-log FILE append the monitor's text after every command.
extern const char *monitor_log_path;
