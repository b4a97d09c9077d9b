// The two file modules every reader and writer of the program goes through: a write
// replaces its target whole or not at all, never through a link or over a FIFO, device or
// folder; a read takes only a regular file under its cap, without waiting on a FIFO.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/safe_read.h"
#include "host/safe_write.h"

namespace {

// A fresh folder of its own for each test, removed with what is in it.
class SafeFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "kiv_safe_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        for (const std::string &name : names())
            if (unlink((dir + "/" + name).c_str()) != 0) rmdir((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }
    std::string at(const char *name) const { return dir + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string contents(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string dir;
};

TEST_F(SafeFiles, WriteReplacesTheTargetWholeAndLeavesNothingBeside) {
    put(at("out.bin"), "old contents");
    ASSERT_EQ(chmod(at("out.bin").c_str(), 0640), 0);
    ASSERT_TRUE(safe_write_file(at("out.bin").c_str(), "new", 3));
    EXPECT_EQ(contents(at("out.bin")), "new");
    struct stat st {};
    ASSERT_EQ(stat(at("out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the mode it had
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});

    ASSERT_TRUE(safe_write_file(at("fresh.bin").c_str(), "", 0));  // a new, empty file
    EXPECT_EQ(names(), (std::vector<std::string>{"fresh.bin", "out.bin"}));
}

// An abandoned write, and a write whose folder is missing, leave everything as it was.
TEST_F(SafeFiles, AbandonedOrImpossibleWriteLeavesTheOldFile) {
    put(at("keep.wav"), "the good one");
    SafeWrite w;
    ASSERT_TRUE(safe_write_begin(w, at("keep.wav").c_str()));
    std::fputs("half", w.stream);
    EXPECT_EQ(contents(at("keep.wav")), "the good one");  // nothing shows before the commit
    safe_write_abandon(w);
    EXPECT_EQ(contents(at("keep.wav")), "the good one");
    EXPECT_EQ(names(), std::vector<std::string>{"keep.wav"});

    EXPECT_FALSE(safe_write_begin(w, at("no-folder/x").c_str()));
    EXPECT_EQ(w.error, ENOENT);
    EXPECT_STREQ(safe_write_reason(w), std::strerror(ENOENT));
}

// What lies under a name the old fixed temporary had is never written through, and two
// writers of one target at once each have their own new file.
TEST_F(SafeFiles, TemporaryIsNeverAPlantedLinkAndNeverShared) {
    put(at("victim"), "precious");
    ASSERT_EQ(symlink(at("victim").c_str(), at("x.kivstate.tmp").c_str()), 0);
    SafeWrite first, second;
    ASSERT_TRUE(safe_write_begin(first, at("x.kivstate").c_str()));
    ASSERT_TRUE(safe_write_begin(second, at("x.kivstate").c_str()));
    EXPECT_STRNE(first.temporary, second.temporary);
    std::fputs("one", first.stream);
    std::fputs("two", second.stream);
    EXPECT_TRUE(safe_write_commit(first));
    EXPECT_TRUE(safe_write_commit(second));
    EXPECT_EQ(contents(at("x.kivstate")), "two");
    EXPECT_EQ(contents(at("victim")), "precious");
}

// A FIFO, a folder, a device and a link to a device are refused and stay what they were;
// a link to a regular file stays a link, and the file it names gets the bytes.
TEST_F(SafeFiles, TargetThatIsNoRegularFileIsRefused) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(at("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/null", at("to-null").c_str()), 0);
    for (std::string path : {at("fifo"), at("folder"), std::string("/dev/null"), at("to-null")}) {
        SafeWrite w;
        EXPECT_FALSE(safe_write_file(path.c_str(), "x", 1, w)) << path;
        EXPECT_TRUE(w.not_regular) << path;
        EXPECT_STREQ(safe_write_reason(w), "not a regular file");
    }
    struct stat st {};
    ASSERT_EQ(lstat(at("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    put(at("real.cfg"), "old");
    ASSERT_EQ(symlink("real.cfg", at("link.cfg").c_str()), 0);
    ASSERT_TRUE(safe_write_file(at("link.cfg").c_str(), "new", 3));
    ASSERT_EQ(lstat(at("link.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contents(at("real.cfg")), "new");
}

// Allegro writes some files by name only: it writes the new file under its temporary name,
// and the commit renames that same file.
TEST_F(SafeFiles, LibraryMayWriteTheNewFileByName) {
    SafeWrite w;
    ASSERT_TRUE(safe_write_begin(w, at("joy.ini").c_str()));
    FILE *f = std::fopen(w.temporary, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[joystick]\n", f);
    std::fclose(f);
    ASSERT_TRUE(safe_write_commit(w));
    EXPECT_EQ(contents(at("joy.ini")), "[joystick]\n");
    EXPECT_EQ(names(), std::vector<std::string>{"joy.ini"});
}

TEST_F(SafeFiles, ReadTakesOnlyRegularFilesUnderTheCap) {
    put(at("exact"), std::string(1000, 'a'));
    put(at("over"), std::string(1001, 'a'));
    put(at("empty"), "");
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);  // no writer: an open that waited would hang here
    ASSERT_EQ(mkdir(at("folder").c_str(), 0700), 0);
    struct Case {
        std::string path;
        ReadProblem problem;
        const char *reason;
        size_t size;
    };
    const Case cases[] = {
        {at("exact"), ReadProblem::none, "read", 1000},
        {at("empty"), ReadProblem::none, "read", 0},
        {at("over"), ReadProblem::too_large, "larger than 1000 bytes", 0},
        {at("missing"), ReadProblem::missing, "no such file", 0},
        {at("fifo"), ReadProblem::not_regular, "not a regular file", 0},
        {at("folder"), ReadProblem::not_regular, "not a regular file", 0},
        {"/dev/zero", ReadProblem::not_regular, "not a regular file", 0},
    };
    for (const Case &c : cases) {
        std::string text = "left over";
        SafeRead r;
        EXPECT_EQ(safe_read_file(c.path.c_str(), 1000, text, r), c.problem == ReadProblem::none) << c.path;
        EXPECT_EQ(r.problem, c.problem) << c.path;
        EXPECT_STREQ(safe_read_reason(r), c.reason) << c.path;
        EXPECT_EQ(text.size(), c.size) << c.path;

        uint8_t buffer[1000];
        size_t size = 99;
        EXPECT_EQ(safe_read_into(c.path.c_str(), buffer, sizeof buffer, size, r), c.problem == ReadProblem::none)
            << c.path;
        EXPECT_EQ(r.problem, c.problem) << c.path;
        EXPECT_EQ(size, c.size) << c.path;
    }
    SafeRead r;
    r.problem = ReadProblem::too_large;
    r.cap = 1 << 20;
    EXPECT_STREQ(safe_read_reason(r), "larger than 1 MiB");
    r.cap = 64 << 10;
    EXPECT_STREQ(safe_read_reason(r), "larger than 64 KiB");
}

// A file read in more than one block comes whole.
TEST_F(SafeFiles, ReadOfALargerFileIsWhole) {
    std::string big;
    for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
    put(at("big"), big);
    std::string text;
    SafeRead r;
    ASSERT_TRUE(safe_read_file(at("big").c_str(), big.size(), text, r));
    EXPECT_EQ(text, big);
    EXPECT_FALSE(safe_read_file(at("big").c_str(), big.size() - 1, text, r));
    EXPECT_EQ(r.problem, ReadProblem::too_large);
}

}  // namespace
