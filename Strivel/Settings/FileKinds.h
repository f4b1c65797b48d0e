/*
 * Holds one constant per file manager setup, which CDlgFileManager::Setup unpacks into its own
 * members; the kind then steers the dialog's buttons and questions, while folder and pattern
 * decide what is listed.
 */
#pragma once

// The kinds of file the file manager moves between the unit and a removable
// drive, with the folder, pattern and list captions of each opener.

#include <QString>
#include <cstdint>

namespace filemanager {

// The dialog compares these to offer CSV export, image buttons or the default button, and to guard
// the deletion of users.
enum : uint8_t {
    KIND_PLAIN = 0,          // real-time captures, calibration reports
    KIND_LOGS = 1,           // log sets and security logs
    KIND_PART_PROFILES = 2,
    KIND_USERS = 3,
    KIND_AUTO_LOGS = 4,
    KIND_DEFAULTS = 5,
    KIND_IO_SETTINGS = 6,
};

// The constants below fill this by position, so a new or moved field means changing each of them.
// Each caption is a language number with its English text.
struct FileKindSetup {
    uint8_t kind;
    const char* folder;
    const char* extension;
    const char* nameFilter;  // used in place of "*.<extension>" when not empty
    int boxCaptionNumber;
    const char* boxCaption;
    int driveCaptionNumber;
    const char* driveCaption;
};

inline constexpr FileKindSetup kRealTimeFiles{KIND_PLAIN, "RealTimeFiles", "rt3", "", 540, "Real Time files on Box",
                                              541, "Real Time files on USB drive"};
inline constexpr FileKindSetup kCalibrationReports{KIND_PLAIN, "Reports", "pdf", "", 1181,
                                                   "Calibration report files on Box", 1163,
                                                   "Calibration report files on USB drive"};
// The wildcard sits in the extension, so the pattern becomes "*.se*" and takes in packed .sez sets
// as well.
inline constexpr FileKindSetup kUserLogs{KIND_LOGS, "StrivelLogs", "se*", "", 542, "Log files on Box", 543,
                                         "Log files on USB drive"};
// The name filter wins over the extension here: "SL-*.txt" is used, not "*.txt".
inline constexpr FileKindSetup kSecurityLogs{KIND_LOGS, "Logging", "txt", "SL-*.txt", 542, "Log files on Box", 543,
                                             "Log files on USB drive"};
inline constexpr FileKindSetup kPartProfiles{KIND_PART_PROFILES, "PartManager", "pp", "", 695,
                                             "Part Profile files on Box", 696, "Part Profile files on USB drive"};
inline constexpr FileKindSetup kUserFiles{KIND_USERS, "Users", "svu", "", 574, "Security files on Box", 575,
                                          "Security files on USB drive"};
inline constexpr FileKindSetup kAutoLogs{KIND_AUTO_LOGS, "StrivelAutoLogs", "se*", "", 544, "Auto Log files on Box",
                                         545, "Auto Log files on USB drive"};
inline constexpr FileKindSetup kDefaultSettings{KIND_DEFAULTS, "DefaultSettings", "fdz", "", 546,
                                                "Default files on Box", 547, "Default files on USB drive"};
// Shares its folder with the part profiles; the extension alone, io against pp, keeps the two
// lists apart.
inline constexpr FileKindSetup kIoSettings{KIND_IO_SETTINGS, "PartManager", "io", "", 671, "I/O setting files on Box",
                                           672, "I/O setting files on USB drive"};

}  // namespace filemanager
