// Loading the BIOS and a cartridge into the memory image. Implemented in cartridge.cpp.
#pragma once

// Where loadROM looks for the BIOS: "5200.bin" in the current directory unless --bios says otherwise.
extern const char *bios_path;

void initimage();
void loadROM();
void loadCART(const char *name);
