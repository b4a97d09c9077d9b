// Writing a file so that it is whole or not there: the bytes go to a new file beside the
// target, under a name nobody can have made first and that is never followed through a
// link, which is flushed to the disk and only then renamed over the target. A target that
// exists and is not a regular file (a folder, a FIFO, a device) is refused, so nothing is
// ever renamed over it; a target that is a link to a regular file is replaced where the
// link points, and the link stays. Implemented in safe_write.cpp.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdio>

struct SafeWrite {
    FILE *stream = nullptr;     // the new file, open for writing (and seeking) until the commit
    int error = 0;              // the first failure's errno, or 0
    bool not_regular = false;   // refused: the target is not a regular file
    char target[PATH_MAX] = {};
    char temporary[PATH_MAX] = {};
};

// Makes the new file beside `path`. False (with `error` or `not_regular` set, and nothing
// made) when the target is not a regular file or the folder cannot take the new file.
bool safe_write_begin(SafeWrite &w, const char *path);

// Flushes, syncs and closes the new file and renames it over the target. False (the new
// file removed, the target as it was) when any write since the begin failed.
bool safe_write_commit(SafeWrite &w);

// Closes and removes the new file; the target stays as it was.
void safe_write_abandon(SafeWrite &w);

// The whole file in one go: begin, write, commit.
bool safe_write_file(const char *path, const void *data, size_t size, SafeWrite &w);
bool safe_write_file(const char *path, const void *data, size_t size);

// For a library that writes a file only by its name (Allegro's PCX and configuration
// files): `write(w.temporary)` fills the new file and says whether it went well.
template <typename Write>
bool safe_write_named(const char *path, Write write, SafeWrite &w) {
    if (!safe_write_begin(w, path)) return false;
    if (!write(static_cast<const char *>(w.temporary))) {
        safe_write_abandon(w);
        return false;
    }
    return safe_write_commit(w);
}

// Why the write failed, for a message: "not a regular file" or the system's reason.
const char *safe_write_reason(const SafeWrite &w);
