// F12's screenshots. The file is the picture the console made, one pixel a console pixel and
// its colours those of the palette, whatever the window's scale; the name is the cartridge's
// with the next free running number. The file is written whole under a temporary name in the
// same folder, flushed to the disk, then linked to its name, which fails rather than replace
// a file another program (or another copy of this one) wrote meanwhile.
#include "host/screenshots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/cartridge.h"
#include "host/picture_png.h"
#include "host/settings.h"

namespace {
constexpr int NUMBER_DIGITS = 4;
constexpr int MOST_TRIES = 100;  // names taken by others meanwhile, before giving up

std::string environment_folder(const char *name) {
    const char *value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string home_folder() {
    const char *home = std::getenv("HOME");
    return home && home[0] ? std::string(home) : std::string();
}

// XDG_PICTURES_DIR="$HOME/Pictures" in user-dirs.dirs, as xdg-user-dirs writes it; a
// folder that is the home itself means the user has none.
std::string user_dirs_pictures() {
    std::string config = environment_folder("XDG_CONFIG_HOME");
    std::string home = home_folder();
    if (config.empty() && home.empty()) return {};
    std::string path = (config.empty() ? home + "/.config" : config) + "/user-dirs.dirs";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return {};
    char line[4096];
    std::string found;
    constexpr const char key[] = "XDG_PICTURES_DIR=\"";
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, sizeof key - 1) != 0) continue;
        std::string value = line + sizeof key - 1;
        size_t quote = value.find('"');
        if (quote == std::string::npos) continue;
        value.resize(quote);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (!value.empty() && value[0] == '/') found = value;
    }
    std::fclose(f);
    while (found.size() > 1 && found.back() == '/') found.pop_back();
    return found == home ? std::string() : found;
}

// The highest running number among the folder's NAME-NNNN.png files.
int highest_number(const std::string &folder, const std::string &stem) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) return 0;
    int highest = 0;
    const std::string prefix = stem + "-";
    while (const dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() != prefix.size() + NUMBER_DIGITS + 4 || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - 4, 4, ".png") != 0)
            continue;
        int number = 0;
        bool digits = true;
        for (size_t i = prefix.size(); i < prefix.size() + NUMBER_DIGITS; ++i) {
            digits = digits && name[i] >= '0' && name[i] <= '9';
            number = number * 10 + (name[i] - '0');
        }
        if (digits && number > highest) highest = number;
    }
    closedir(dir);
    return highest;
}
}  // namespace

std::string cartridge_file_stem() {
    std::string name = cartridge_identity.known ? cartridge_identity.name : "nocart";
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) name.resize(dot);
    // The name may come from a saved state: nothing in it may lead out of the folder (the
    // number or slot after it keeps even "." and ".." within).
    for (char &c : name) {
        if (c == '/' || static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    }
    return name;
}

std::string screenshot_folder() {
    std::string pictures = environment_folder("XDG_PICTURES_DIR");
    if (pictures.empty()) pictures = user_dirs_pictures();
    if (!pictures.empty()) return pictures + "/kiv5200/";
    std::string data = environment_folder("XDG_DATA_HOME");
    if (!data.empty()) return data + "/kiv5200/";
    std::string home = home_folder();
    return home.empty() ? home : home + "/.local/share/kiv5200/";
}

std::string screenshot_write(const uint8_t *const *picture, int columns, int rows) {
    return screenshot_write(screenshot_folder(), cartridge_file_stem(), picture, columns, rows);
}

std::string screenshot_write(const std::string &folder, const std::string &stem, const uint8_t *const *picture,
                             int columns, int rows) {
    if (folder.empty() || !make_folders_for(folder)) return {};
    std::string temporary = folder + "." + stem + "-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return {};
    FILE *f = fdopen(fd, "wb");
    bool ok = f && write_picture_png(f, picture, columns, rows) && std::fflush(f) == 0 && fsync(fd) == 0;
    if (f) ok = std::fclose(f) == 0 && ok;
    else close(fd);
    std::string path;
    for (int number = highest_number(folder, stem) + 1, tries = 0; ok && tries < MOST_TRIES; ++number, ++tries) {
        char name[32];
        std::snprintf(name, sizeof name, "-%0*d.png", NUMBER_DIGITS, number);
        std::string candidate = folder + stem + name;
        if (link(temporary.c_str(), candidate.c_str()) == 0) {
            path = candidate;
            break;
        }
        if (errno != EEXIST) break;
    }
    unlink(temporary.c_str());
    return path;
}
