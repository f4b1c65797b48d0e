// The security log's file: its name by local date, the entry form, the
// rollover at midnight, texts that cannot forge a line, the retry after a
// failed open, and its switch on the document.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "Strivel/Strivel/Document/SecurityLogging.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

// A local time as seconds since 1970.
int64_t At(int year, int month, int day, int hour, int minute, int second) {
    // Years count from 1900 and months from 0 in this structure. The -1 for daylight saving lets
    // mktime work out whether it applies on that date, so the clock time comes back unchanged from
    // a local conversion.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return int64_t(std::mktime(&t));
}

std::string Read(const fs::path& p) {
    // Binary mode keeps the "\r\n" bytes as written. A file that is missing reads as an empty
    // string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SecurityLog : public ::testing::Test {
protected:
    fs::path Day(const char* date) const { return m_folder.Path() / "Logging" / (std::string("SL-") + date + ".txt"); }
    // Two seconds before midnight. The log's clock reads this member at each call, so assigning to
    // it moves the log's time. It and the folder are declared before the log, which is built from
    // them.
    int64_t now = At(2025, 3, 9, 23, 59, 58);
    testsupport::TempFolder m_folder{"strivel-program"};
    CSecurityLogging log{m_folder.Path(), [this] { return now; }};
};

TEST_F(SecurityLog, EntriesAreTimedLinesOfTheDaysFile) {
    ASSERT_TRUE(log.Open());
    log.LogUserEvent("Shift2", true);
    now += 1;
    log.Write("Region 1 upper limit 10 -> 12");
    // The line break stands before an entry, not after it, so the file begins with one and ends
    // without.
    EXPECT_EQ(Read(Day("2025-03-09")), "\r\n23:59:58 - User login Shift2\r\n23:59:59 - Region 1 upper limit 10 -> 12");
}

TEST_F(SecurityLog, AnEntryAfterMidnightGoesToTheNewDatesFile) {
    ASSERT_TRUE(log.Open());
    log.LogUserEvent("A", true);
    const std::string before = Read(Day("2025-03-09"));
    // The date changes with no call to Open in between; the entry itself has to move to the new
    // file.
    now = At(2025, 3, 10, 0, 0, 1);
    log.LogUserEvent("A", false);
    now = At(2025, 4, 2, 8, 5, 7);
    log.LogUserEvent("B", true);
    EXPECT_EQ(Read(Day("2025-03-09")), before);
    EXPECT_EQ(Read(Day("2025-03-10")), "\r\n00:00:01 - User logout A");
    EXPECT_EQ(Read(Day("2025-04-02")), "\r\n08:05:07 - User login B");
}

TEST_F(SecurityLog, ReopeningAppendsAndLineBreaksInTextsCannotForgeEntries) {
    ASSERT_TRUE(log.Open());
    log.Write("first");
    {
        // A second log on the same file while the first is still open.
        CSecurityLogging again(m_folder.Path(), [this] { return now; });
        again.LogUserEvent("Eve\r\n23:59:58 - User login Admin", true);
    }
    // CR and LF each become a space, hence the two spaces after Eve.
    EXPECT_EQ(Read(Day("2025-03-09")), "\r\n23:59:58 - first\r\n23:59:58 - User login Eve  23:59:58 - User login Admin");
}

TEST_F(SecurityLog, AFolderThatCannotBeMadeIsTriedAgainAtTheNextEntry) {
    // A plain file of that name keeps the folder from being created.
    std::ofstream(m_folder.Path() / "Logging") << "a file where the folder belongs";
    EXPECT_FALSE(log.Open());
    EXPECT_FALSE(log.WriteEntry("lost"));
    fs::remove(m_folder.Path() / "Logging");
    EXPECT_TRUE(log.WriteEntry("kept"));
    // The entry that failed is dropped, not held back and written later.
    EXPECT_EQ(Read(Day("2025-03-09")), "\r\n23:59:58 - kept");
}

}  // namespace
