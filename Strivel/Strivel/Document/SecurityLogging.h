#pragma once

// The security log: one file a day, Logging/SL-YYYY-MM-DD.txt under the
// program folder, appended to and never truncated. Each entry is a line
// break, the local time as "HH:MM:SS - " and the text; line ends are CR LF.
// Entries from any thread are serialised; a line break inside a text becomes
// a space, so no writer can forge a line of its own. A file that cannot be
// opened is tried again at the next entry, and every failure is traced.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "Platform/AtomicFile.h"
#include "Shared/Contracts/SecurityLoggingBase.h"

class CSecurityLogging : public CSecurityLoggingBase {
public:
    // Seconds since 1970 (UTC); tests give their own clock.
    using Clock = std::function<int64_t()>;

    explicit CSecurityLogging(std::filesystem::path programFolder, Clock clock = {});
    ~CSecurityLogging() override;
    CSecurityLogging(const CSecurityLogging&) = delete;
    CSecurityLogging& operator=(const CSecurityLogging&) = delete;

    // Opens the file of today's date (the folder is made when missing).
    bool Open();
    void Write(std::string text) override;
    // False when the entry could not be written.
    bool WriteEntry(std::string_view text);
    // "User login <name>" or "User logout <name>".
    void LogUserEvent(std::string_view name, bool login);

    bool IsOpen() const;
    std::filesystem::path FileOf(int64_t seconds) const;

private:
    bool OpenLocked(int64_t now);

    mutable std::mutex m_lock;
    std::filesystem::path m_folder;
    Clock m_clock;
    platform::AppendFile m_file;
    int m_nOpenDate = -1;  // year * 10000 + month * 100 + day of the open file
};
