/*
 * Appends time-stamped entries to the log file of the current local day. Callers enter through
 * Write or LogUserEvent, which lead to WriteEntry; it opens or changes the file when needed
 * through OpenLocked. One mutex guards the file and its date key, and OpenLocked expects its
 * caller to hold it.
 */
#include "Strivel/Strivel/Document/SecurityLogging.h"

#include "Platform/LocalTime.h"
#include "Platform/Trace.h"

namespace fs = std::filesystem;

namespace {

// tm_year counts from 1900 and tm_mon from 0, so 100, 2 and 5 give 20000305.
int DateKey(const std::tm& t) { return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday; }

std::string Format(const char* pattern, const std::tm& t) {
    char text[64];
    const size_t n = std::strftime(text, sizeof text, pattern, &t);
    return std::string(text, n);
}

}  // namespace

CSecurityLogging::CSecurityLogging(fs::path programFolder, Clock clock)
    : m_folder(std::move(programFolder) / "Logging"), m_clock(std::move(clock)) {
    // An empty clock would throw when called, so the system time takes its place.
    if (!m_clock) m_clock = [] { return platform::NowSeconds(); };
}

CSecurityLogging::~CSecurityLogging() {
    std::lock_guard lock(m_lock);
    m_file.Close();
}

fs::path CSecurityLogging::FileOf(int64_t seconds) const {
    return m_folder / Format("SL-%Y-%m-%d.txt", platform::LocalCalendar(seconds));
}

bool CSecurityLogging::IsOpen() const {
    std::lock_guard lock(m_lock);
    return m_file.IsOpen();
}

bool CSecurityLogging::Open() {
    std::lock_guard lock(m_lock);
    return OpenLocked(m_clock());
}

bool CSecurityLogging::OpenLocked(int64_t now) {
    m_file.Close();
    // No date has the key -1, so a failed opening leaves no day marked as open.
    m_nOpenDate = -1;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    const fs::path path = FileOf(now);
    if (!m_file.Open(path, &ec)) {
        platform::DebugTrace("Security log: " + path.string() + " not opened: " + ec.message());
        return false;
    }
    m_nOpenDate = DateKey(platform::LocalCalendar(now));
    return true;
}

void CSecurityLogging::Write(std::string text) { WriteEntry(text); }

bool CSecurityLogging::WriteEntry(std::string_view text) {
    std::string clean(text);
    for (char& c : clean)
        if (c == '\r' || c == '\n') c = ' ';
    std::lock_guard lock(m_lock);
    // One reading picks both the file and the stamp, so an entry at midnight cannot land in the
    // wrong day's file.
    const int64_t now = m_clock();
    const std::tm local = platform::LocalCalendar(now);
    if (!m_file.IsOpen() || DateKey(local) != m_nOpenDate) {
        if (!OpenLocked(now)) return false;
    }
    std::error_code ec;
    if (!m_file.Append(Format("\r\n%H:%M:%S - ", local) + clean, &ec)) {
        platform::DebugTrace("Security log: entry not written: " + ec.message());
        m_file.Close();  // opened afresh at the next entry
        return false;
    }
    return true;
}

void CSecurityLogging::LogUserEvent(std::string_view name, bool login) {
    WriteEntry(std::string("User ") + (login ? "login " : "logout ") + std::string(name));
}
