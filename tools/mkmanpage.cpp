// Build-time tool: the manual page kiv5200.6, written from the table that --help prints
// (src/app/help_table.h).
//   mkmanpage FILE
#include <cstdio>
#include <string>

#include "app/help_table.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkmanpage FILE\n");
        return 64;
    }
    const std::string page = help_man_page("kiv5200");
    FILE *f = std::fopen(argv[1], "w");
    bool ok = f && std::fwrite(page.data(), 1, page.size(), f) == page.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "mkmanpage: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
