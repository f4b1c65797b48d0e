/*
 * Exercises whole-file replacement, streamed writing, bounded reading, appending and the removal
 * of leftover temporaries against real files in a temporary folder. The cases put a known file in
 * place, provoke success or failure, then compare the content, the permissions or the folder's
 * full listing, since a leftover temporary shows only there. Failed writes are produced by a
 * process-wide file size limit that lasts for one scope. Cleanup depends on whether the process
 * named in a file still runs, so one test forks a child to obtain a dead pid.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/tests/PlatformTestUtil.h"

namespace fs = std::filesystem;

namespace {

using platformtest::TempFolder;

// A file that cannot be opened reads as an empty string, so an empty result alone does not prove
// that the file exists.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller goes on.
void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names starting with a dot are included, which is what exposes leftover temporaries. Sorting is
// needed because directory iteration has no defined order.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Lets the process write files of at most `bytes`, as a full disk would; the
// writer then gets a short write and an error instead of a signal.
class FileSizeLimit {
public:
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again
    // without privileges. The signal is ignored before the limit applies, because its default
    // action would end the test program. The limit covers every file this process writes, so keep
    // the scope short.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

// Mode 0600 is narrower than what a new file usually gets, so finding it afterwards shows that the
// old file's permissions were carried over to the replacement.
TEST(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
    TempFolder folder;
    PutFile(folder / "StrivelServer.svs", "old");
    ::chmod((folder / "StrivelServer.svs").c_str(), 0600);
    ASSERT_TRUE(platform::WriteFileAtomic(folder / "StrivelServer.svs", "new content"));
    EXPECT_EQ(FileText(folder / "StrivelServer.svs"), "new content");
    EXPECT_EQ(fs::status(folder / "StrivelServer.svs").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"StrivelServer.svs"});
}

TEST(AtomicFile, ShortWriteLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    PutFile(folder / "curveRun.a0", "the good copy");
    std::error_code error;
    bool written;
    {
        // With 4096 bytes against a limit of 64 the write cannot complete. The block ends before
        // the expectations, so the limit is lifted by the time they read files or report anything.
        FileSizeLimit limit(64);
        written = platform::WriteFileAtomic(folder / "curveRun.a0", std::string(4096, 'n'), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_EQ(FileText(folder / "curveRun.a0"), "the good copy");
    EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"curveRun.a0"});
}

TEST(AtomicFile, FailureNamesItsReason) {
    struct Case {
        const char* what;
        const char* name;
        std::errc reason;
    };
    const Case cases[] = {
        {"below a regular file", "plain-file/x.svs", std::errc::not_a_directory},
        {"in a missing folder", "missing/x.svs", std::errc::no_such_file_or_directory},
        {"onto a folder that holds files", "occupied", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so the listing below shows only what that one failed write
        // left behind.
        TempFolder folder;
        PutFile(folder / "plain-file", "old");
        PutFile(folder / "occupied" / "inside", "kept");
        std::error_code error;
        EXPECT_FALSE(platform::WriteFileAtomic(folder / c.name, "bytes", &error)) << c.what;
        EXPECT_EQ(error, c.reason) << c.what << ": " << error.message();
        // The same two entries must remain in all three cases: no temporary, no newly made
        // "missing" folder, and the occupied folder still in place.
        EXPECT_EQ(Listing(folder.Path()), (std::vector<std::string>{"occupied", "plain-file"})) << c.what;
        EXPECT_EQ(FileText(folder / "occupied" / "inside"), "kept") << c.what;
    }
    std::error_code error;
    EXPECT_FALSE(platform::WriteFileAtomic("", "bytes", &error));
    EXPECT_EQ(error, std::errc::invalid_argument);
}

// A file written piece by piece appears whole at Commit; until then, and
// when a piece fails or the writer goes uncommitted, the old file stands alone.
TEST(AtomicFile, StreamedWriteAppearsWholeOrNotAtAll) {
    // In the limited case the three pieces come to 12288 bytes against 6000, so the write cannot
    // succeed as a whole and the old file must survive.
    struct Case {
        const char* name;
        bool commit;
        rlim_t limit;  // 0: none
        bool replaced;
    } cases[] = {
        {"committed", true, 0, true},
        {"not committed", false, 0, false},
        {"a piece does not fit", true, 6000, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        PutFile(folder / "Run.csv", "old");
        ::chmod((folder / "Run.csv").c_str(), 0640);
        bool written = true;
        {
            // Declared before the writer and therefore destroyed after it: the writer also cleans
            // up while the limit is still in force.
            std::unique_ptr<FileSizeLimit> limit = c.limit ? std::make_unique<FileSizeLimit>(c.limit) : nullptr;
            platform::AtomicFileWriter writer;
            ASSERT_TRUE(writer.Open(folder / "Run.csv")) << c.name;
            for (int i = 0; i < 3 && written; ++i) written = writer.Append(std::string(4096, char('a' + i)));
            EXPECT_EQ(FileText(folder / "Run.csv"), "old") << c.name << ": nothing shows before the commit";
            // Leaving out the commit counts as not written, so the result can be compared with
            // `replaced` in all cases. After a failed piece the flag is already false and Commit
            // is not called.
            if (c.commit && written) written = writer.Commit();
            else if (!c.commit) written = false;
        }
        EXPECT_EQ(written, c.replaced) << c.name;
        EXPECT_EQ(FileText(folder / "Run.csv"),
                  c.replaced ? std::string(4096, 'a') + std::string(4096, 'b') + std::string(4096, 'c') : "old")
            << c.name;
        EXPECT_EQ(fs::status(folder / "Run.csv").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << c.name;
        EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"Run.csv"}) << c.name << ": no temporary is left";
    }
}

TEST(AtomicFile, WholeFileReadRefusesWhatItCannotTake) {
    TempFolder folder;
    PutFile(folder / "file", "0123456789");
    fs::create_directory(folder / "folder");
    struct Case {
        const char* what;
        const char* name;
        uint64_t maxBytes;
        bool ok;
        std::string bytes;
    };
    // The file holds 10 bytes: a bound of 10 accepts it and 9 refuses it, so the bound is
    // inclusive and a longer file is refused, not cut short.
    const Case cases[] = {
        {"a whole file", "file", UINT64_MAX, true, "0123456789"},
        {"exactly at the bound", "file", 10, true, "0123456789"},
        {"above the bound", "file", 9, false, ""},
        {"a folder", "folder", UINT64_MAX, false, ""},
        {"a missing file", "missing", UINT64_MAX, false, ""},
    };
    for (const auto& c : cases) {
        // Starting with old content shows that a refused read empties the output; a caller cannot
        // mistake earlier bytes for the file's.
        std::string out = "stale";
        std::error_code error;
        EXPECT_EQ(platform::ReadWholeFile(folder / c.name, out, c.maxBytes, &error), c.ok) << c.what;
        EXPECT_EQ(bool(error), !c.ok) << c.what;
        EXPECT_EQ(out, c.bytes) << c.what;
    }
}

TEST(AtomicFile, AppendsLandAtTheEnd) {
    TempFolder folder;
    PutFile(folder / "log.sav", "start ");
    platform::AppendFile file;
    std::error_code error;
    // Appending before Open must fail with an error code of its own, without creating or changing
    // a file.
    EXPECT_FALSE(file.Append("x", &error));
    EXPECT_EQ(error, std::errc::bad_file_descriptor);
    ASSERT_TRUE(file.Open(folder / "log.sav"));
    ASSERT_TRUE(file.Append("one "));
    // The open file passes to the new object, which goes on at the end; the old object must report
    // itself closed.
    platform::AppendFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(moved.Append("two"));
    ASSERT_TRUE(moved.Close());
    EXPECT_EQ(FileText(folder / "log.sav"), "start one two");
    EXPECT_FALSE(platform::AppendFile().Open(folder / "missing" / "log.sav", &error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// The pid of a child that has exited and been reaped: a process that is gone.
pid_t GonePid() {
    // The child leaves through _exit, which skips exit handlers and does not flush output buffers
    // copied from the parent. The wait matters too: until it is reaped, an exited child still
    // occupies its pid.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(AtomicFile, StaleTemporariesOfDeadWritersAreRemovedAtStartUp) {
    TempFolder temp;
    const fs::path folder = temp.Path();
    const std::string dead = std::to_string(GonePid());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    // A removable name reads: dot, a name, dot, pid, dash, digits, then ".tmp" or ".part", the
    // latter optionally followed by a dot and six letters or digits. In
    // ".Strivel.ini.<pid>-17.tmp" the name itself contains a dot, so the pid has to be found from
    // the right. Pid 1 is a running process, so its file stays. The two huge numbers, one the
    // largest 64-bit value and one beyond it, must count as dead and not wrap round to some live
    // pid.
    const Case cases[] = {
        {".ConfigPostAnalysis.1." + dead + "-0.tmp", true},
        {".Strivel.ini." + dead + "-17.tmp", true},
        {".a." + dead + "-3.tmp", true},
        // a live writer may still be saving
        {".ConfigPostAnalysis.1." + self + "-0.tmp", false},
        {".ConfigPostAnalysis.1.1-0.tmp", false},
        // not the pattern the atomic write makes
        {"ConfigPostAnalysis.1." + dead + "-0.tmp", false},
        {"." + dead + "-0.tmp", false},
        {".Config." + dead + ".tmp", false},
        {".Config." + dead + "-.tmp", false},
        {".Config.-0.tmp", false},
        {".Config." + dead + "-0x.tmp", false},
        {".Config.1a-0.tmp", false},
        {".Config." + dead + "-0.tmp.bak", false},
        {".Config." + dead + "-0.TMP", false},
        {"ConfigPostAnalysis.1", false},
        {".ConfigPostAnalysis.1", false},
        // archives being packed, and the archive library's copy of one
        {".KillSet.sez." + dead + "-0.part", true},
        {".Line1.fdz." + dead + "-4.part", true},
        {".KillSet.sez." + dead + "-0.part.Ab12Cd", true},
        {".Mon.sav." + dead + "-2.tmp", true},
        {".Mon.lgc." + dead + "-2.tmp", true},
        // older archive writers named them by a random number above every pid
        {".KillSet.sez.18446744073709551615-2.part", true},
        {".KillSet.sez.99999999999999999999999-2.part.x9Y8z7", true},
        {".KillSet.sez." + self + "-0.part", false},
        {".KillSet.sez." + self + "-0.part.Ab12Cd", false},
        {".KillSet.sez." + dead + "-0.part.Ab1", false},
        {".KillSet.sez." + dead + "-0.part.Ab_2Cd", false},
        {".KillSet.sez." + dead + "-0.parts", false},
        {"KillSet.sez", false},
        {".KillSet.sez", false},
        {"Line1.fdz", false},
    };
    for (const auto& c : cases) PutFile(folder / c.name, "x");
    // A folder whose name fits the pattern must stay, and so must the matching file in a subfolder
    // made next: only files directly in the given folder are removed.
    fs::create_directories(folder / ("." + std::string("Dir.") + dead + "-0.tmp"));
    PutFile(folder / "below" / (".Config." + dead + "-0.tmp"), "x");

    // Counted from the table, so a new case needs no second change here.
    size_t expected = 0;
    for (const auto& c : cases) expected += c.removed ? 1 : 0;
    EXPECT_EQ(platform::RemoveStaleTemporaries(folder), expected);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / (".Dir." + dead + "-0.tmp")));
    EXPECT_TRUE(fs::exists(folder / "below" / (".Config." + dead + "-0.tmp")));
    // A second run finds nothing more to remove, and a missing folder counts as zero removals.
    EXPECT_EQ(platform::RemoveStaleTemporaries(folder), 0u);
    EXPECT_EQ(platform::RemoveStaleTemporaries(folder / "missing"), 0u);
}

}  // namespace
