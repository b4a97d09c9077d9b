// The program's own names for addresses: loaded from ld65's label file (-Ln, the VICE
// label format) or from ca65/ld65's debug-info file (--dbgfile), shown by the listing,
// the dumps and the status panel, and accepted wherever an address is typed.
// Implemented in symbols.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Adds the symbols of a label or debug-info file's text (the kind is told by its first
// line); false with a message in error when it holds no symbol. The file itself is read by
// the host (load_symbols in host/host.h).
bool load_symbols_text(std::string text, std::string &error);
void clear_symbols();
int symbol_count();
// The name shown for an address, or nullptr. Of several names at one address the first
// loaded wins, except that ld65's own "__NAME__" symbols give way to any other.
const char *symbol_at(uint16_t address);
// "name" or "name+N" for an address up to 255 bytes past a symbol; false when none.
bool symbol_near(uint16_t address, char *text, int size);
// An address as typed: hexadecimal with or without a leading "$" or "0x", or a symbol
// name. Surrounding blanks are ignored; false for anything else.
bool parse_address(std::string_view text, uint16_t &address);
