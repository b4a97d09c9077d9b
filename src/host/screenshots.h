// F12's screenshots: numbered PNG files named after the cartridge, in the player's pictures
// folder. Implemented in screenshots.cpp.
#pragma once
#include <allegro.h>

#include <cstdint>
#include <string>

// The cartridge's file name without its extension, made safe as a file name ("nocart"
// before any cartridge): what its screenshots and state slots are called.
std::string cartridge_file_stem();

// Where screenshots go: $XDG_PICTURES_DIR/kiv5200 (the environment's, else the one in
// user-dirs.dirs), else the data folder ($XDG_DATA_HOME/kiv5200 or ~/.local/share/kiv5200).
// Ends with '/'; empty without a home.
std::string screenshot_folder();

// Writes the left `columns` of the picture's top `rows` rows, in the console's colours, as
// the folder's next NAME-NNNN.png (never over a file that is there), the folder made first.
// Returns the file's path, or empty when nothing could be written.
std::string screenshot_write(const uint8_t *const *rows_of_picture, int columns, int rows);
// The same into `folder` (screenshot_folder's) under `stem` (cartridge_file_stem's), both
// taken beforehand: for a thread other than the one that loads cartridges.
std::string screenshot_write(const std::string &folder, const std::string &stem, const uint8_t *const *rows_of_picture,
                             int columns, int rows);
