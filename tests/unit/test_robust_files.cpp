// Files the program reads and writes when they misbehave: a monitor log that cannot be
// written is reported and flagged rather than passed over, a cartridge that exists but
// cannot be read ends the program like a missing one, the settings file is written whole
// by each writer on its own, and a slot file's name stays in the data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/bus/cartridge.h"
#include "harness.h"
#include "debug/monitor.h"
#include "host/script.h"
#include "host/settings.h"
#include "host/states.h"

#include <cstdlib>
#include <thread>

namespace {

// The monitor's log after a monitor start and a quit, to a path that fails at open (a
// missing folder) or only when the data is flushed (/dev/full).
TEST(RobustFiles, MonitorLogWriteFailureIsReportedAndFlagged) {
    for (const char *path : {"/nonexistent-kiv-folder/monitor.log", "/dev/full"}) {
        if (std::string(path) == "/dev/full" && access(path, W_OK) != 0) continue;
        harness::fresh_machine(0x2000);
        monitor_log_failed = false;
        monitor_log_path = path;
        const int quit = 'q';
        queue_monitor_keys(&quit, 1);
        testing::internal::CaptureStderr();
        monitor();
        const std::string err = testing::internal::GetCapturedStderr();
        monitor_log_path = nullptr;
        EXPECT_TRUE(monitor_log_failed) << path;
        EXPECT_EQ(err, std::string("kiv5200: cannot write ") + path + "\n") << path;  // once, not per block
    }
    monitor_log_failed = false;
}

TEST(RobustFiles, MonitorLogThatWritesLeavesTheFlagClear) {
    const std::string path = testing::TempDir() + "kiv_robust_log_" + std::to_string(getpid()) + ".txt";
    std::remove(path.c_str());
    harness::fresh_machine(0x2000);
    monitor_log_failed = false;
    monitor_log_path = path.c_str();
    const int quit = 'q';
    queue_monitor_keys(&quit, 1);
    monitor();
    monitor_log_path = nullptr;
    EXPECT_FALSE(monitor_log_failed);
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "=== monitor start ===");
    std::remove(path.c_str());
}

// Root reads any file whatever its mode, so there the case cannot be made.
TEST(RobustFiles, UnreadableCartridgeFailsAsMissing) {
    if (geteuid() == 0) GTEST_SKIP() << "root can read a file of mode 000";
    const std::string path = testing::TempDir() + "kiv_unreadable_" + std::to_string(getpid()) + ".bin";
    std::ofstream(path, std::ios::binary) << std::string(16384, '\0');
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const CartLoadResult r = loadCART(path.c_str());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_STREQ(r.message, "ERROR: Could not open cartridge - check if it's there!");
    std::remove(path.c_str());
}

// Two programs closing their menus at once each write the whole file, and a link planted
// where the old fixed temporary name was is never written through.
TEST(RobustFiles, SettingsWritersNeverShareATemporaryOrFollowALink) {
    std::string home = testing::TempDir() + "kiv_settings_XXXXXX";
    ASSERT_NE(mkdtemp(home.data()), nullptr);
    const char *old_home = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = old_home ? old_home : "";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const std::string path = settings_file_path();
    ASSERT_TRUE(save_settings());
    const std::string victim = home + "/victim";
    std::ofstream(victim) << "precious";
    ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);

    int failures = 0;
    auto writer = [&failures] {
        for (int round = 0; round < 100; ++round)
            if (!save_settings()) __atomic_add_fetch(&failures, 1, __ATOMIC_RELAXED);
    };
    std::thread first(writer), second(writer);
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "precious");
    std::ifstream written(path);
    std::string all((std::istreambuf_iterator<char>(written)), {});
    EXPECT_EQ(all, format_settings(settings));

    std::remove((path + ".tmp").c_str());
    std::remove(path.c_str());
    std::remove(victim.c_str());
    rmdir((home + "/kiv5200").c_str());
    rmdir(home.c_str());
    if (old_home) setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

// Whatever name a state carries or a cartridge file has, its slots are files in the data
// folder: no folder of the name, no "..", no control characters.
TEST(RobustFiles, SlotNamesStayInTheDataFolder) {
    const struct {
        const char *cartridge;
        const char *name;
    } cases[] = {
        {"games/Pitfall II (1984).bin", "Pitfall II (1984)"},
        {"../../escaped/dir/evil.bin", "evil"},
        {"..", "_"},
        {"...bin", "__"},
        {".hidden.a52", "_hidden"},
        {"a..b.car", "a._b"},
        {"bell\a\x1b[31m\\x.bin", "bell__[31m_x"},
        {"", "nocart"},
        {"folder/", "nocart"},
        {"Ü-Spiel.bin", "Ü-Spiel"},
    };
    for (const auto &c : cases) {
        char name[CARTRIDGE_NAME_SIZE];
        state_slot_name(c.cartridge, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.cartridge;
    }
    char name[CARTRIDGE_NAME_SIZE];
    state_slot_name(std::string(300, 'x').c_str(), name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(CARTRIDGE_NAME_SIZE - 1, 'x'));
}

}  // namespace
