// Files the core reads and writes when they misbehave: a monitor log that cannot be
// written is reported and flagged rather than passed over, and a cartridge that exists but
// cannot be read ends the program like a missing one.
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

}  // namespace
