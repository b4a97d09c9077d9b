// Placeholder monitor.
#include "monitor.h"
// Supplies a monitor without commands: each call returns at once, and sprintbin leaves text
// unwritten.
const char *monitor_log_path = nullptr;
int monitor() { return 0; }
void printhelp() {}
void hexview(uint16_t address) {}
uint16_t getaddr(uint16_t address) { return 0; }
void sprintbin(char *text, uint8_t value) {}
int getstring() { return 0; }
void display_charset() {}
