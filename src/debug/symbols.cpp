// The symbol table: names by address and addresses by name, filled from ld65's files.
//
//   label file (ld65 -Ln, VICE format):  al 004000 .main
//   debug-info file (ld65 --dbgfile):     sym id=3,name="main",addrsize=absolute,...,val=0x4000,...
//
// Both give 16-bit values; a value above $FFFF (a constant, not an address) is skipped.
#include "debug/symbols.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>


namespace {
// The two tables are not mirror images: several names can share one address, and each of them
// stays in addresses_by_name, while names_by_address keeps a single name for display.
std::unordered_map<uint16_t, std::string> names_by_address;
std::unordered_map<std::string, uint16_t> addresses_by_name;

// Two leading underscores and at least five characters in all, as in __MAIN_START__.
bool is_linker_name(const std::string &name) { return name.size() > 4 && name.compare(0, 2, "__") == 0; }

// The first value given for a name stands, since emplace leaves an existing entry alone. The first
// name at an address stands too, unless it is a linker name and an ordinary one turns up later.
void add_symbol(const std::string &name, unsigned long value) {
    if (name.empty() || value > 0xFFFF) return;
    uint16_t address = static_cast<uint16_t>(value);
    addresses_by_name.emplace(name, address);
    auto [it, inserted] = names_by_address.emplace(address, name);
    if (!inserted && is_linker_name(it->second) && !is_linker_name(name)) it->second = name;
}

// Eight digits at most, so the sum fits even a 32-bit unsigned long. On failure value may hold a
// partial result.
bool parse_hex(std::string_view text, unsigned long &value) {
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        value = value * 16 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(c))
                                                             ? c - '0'
                                                             : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return true;
}

// "al 004000 .main" (VICE also writes "al C:4000 .main").
void read_label_line(const std::string &line) {
    char address_text[16], name[256];
    if (std::sscanf(line.c_str(), "al %15s %255s", address_text, name) != 2) return;
    std::string_view address = address_text;
    // Drops the one-letter memory space: "C:4000" becomes "4000".
    if (address.size() > 2 && address[1] == ':') address.remove_prefix(2);
    unsigned long value;
    if (!parse_hex(address, value)) return;
    add_symbol(name[0] == '.' ? name + 1 : name, value);
}

// The text after key= up to the next comma, quotes removed.
std::string field(const std::string &line, const char *key) {
    std::string pattern = std::string(key) + "=";
    size_t at = 0;
    while ((at = line.find(pattern, at)) != std::string::npos) {
        // Accepts the key only at the start of a field; otherwise "size" would match inside
        // "addrsize=".
        if (at == 0 || line[at - 1] == ',' || line[at - 1] == '\t' || line[at - 1] == ' ') break;
        at += pattern.size();
    }
    if (at == std::string::npos) return {};
    at += pattern.size();
    if (at < line.size() && line[at] == '"') {
        size_t end = line.find('"', at + 1);
        return end == std::string::npos ? std::string{} : line.substr(at + 1, end - at - 1);
    }
    // With no comma left, the count is huge and substr stops at the end of the line.
    return line.substr(at, line.find(',', at) - at);
}

void read_debug_info_line(const std::string &line) {
    if (line.compare(0, 4, "sym\t") != 0) return;
    std::string type = field(line, "type");
    if (type != "lab" && type != "equ") return;
    std::string value = field(line, "val");
    unsigned long number;
    // Three characters at least, so that a digit follows the 0x; number is set only once parse_hex
    // has run.
    if (value.size() < 3 || value.compare(0, 2, "0x") != 0 || !parse_hex(std::string_view(value).substr(2), number))
        return;
    add_symbol(field(line, "name"), number);
}
}  // namespace

// Adds to the symbols already loaded, and succeeds only if the table of names grows.
bool load_symbols_text(std::string text, std::string &error) {
    std::istringstream in(std::move(text));
    size_t before = addresses_by_name.size();
    std::string line;
    bool debug_info = false, first = true;
    while (std::getline(in, line)) {
        // A carriage return left on would end up in the last field, and parse_hex would refuse a
        // val= there.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line settles the format for the whole text.
        if (first) debug_info = line.compare(0, 8, "version\t") == 0;
        first = false;
        if (debug_info) read_debug_info_line(line);
        else read_label_line(line);
    }
    if (addresses_by_name.size() == before) {
        error = "no symbols in it";
        return false;
    }
    return true;
}

void clear_symbols() {
    names_by_address.clear();
    addresses_by_name.clear();
}

int symbol_count() { return static_cast<int>(addresses_by_name.size()); }

// The pointer is into the table's own string: it lasts until clear_symbols, or until a load
// replaces that name.
const char *symbol_at(uint16_t address) {
    if (names_by_address.empty()) return nullptr;
    auto it = names_by_address.find(address);
    return it == names_by_address.end() ? nullptr : it->second.c_str();
}

// Walks back at most 255 bytes to the closest name: with main at $4000, $4005 gives "main+5", the
// offset in decimal. A long name is cut to fit size.
bool symbol_near(uint16_t address, char *text, int size) {
    if (names_by_address.empty()) return false;
    // Stopping at back == address keeps the search from wrapping below 0 to $FFFF.
    for (int back = 0; back < 256 && back <= address; ++back) {
        if (const char *name = symbol_at(static_cast<uint16_t>(address - back))) {
            if (back == 0) std::snprintf(text, static_cast<size_t>(size), "%s", name);
            else std::snprintf(text, static_cast<size_t>(size), "%s+%d", name, back);
            return true;
        }
    }
    return false;
}

// Names are tried before numbers, so a symbol called "add" hides hex ADD, which can still be typed
// as $ADD. On failure address is left as it was.
bool parse_address(std::string_view text, uint16_t &address) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.empty()) return false;
    auto named = addresses_by_name.find(std::string(text));
    if (named != addresses_by_name.end()) {
        address = named->second;
        return true;
    }
    if (text.front() == '$') text.remove_prefix(1);
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    unsigned long value;
    if (!parse_hex(text, value) || value > 0xFFFF) return false;
    address = static_cast<uint16_t>(value);
    return true;
}
