#pragma once

// The users of the operator program: one file per user, Users/<name>.svu in
// the program folder, holding one enciphered 144-byte user record. The user's
// name is the file name; it is not stored in the record.
//
//   byte 0        format byte, 1 when written (0 marks a default.svu to rebuild)
//   bytes 1-144   the record, Blowfish ECB with the installation's user-file key
//   byte 145      pad, written as 0, ignored when read
//
// Readers take any file of at least 145 bytes. A record is taken only when it
// deciphers to a well-formed record (flag bytes 0 or 1, texts terminated inside
// their fields, reserved bytes zero): a file made with another key, or damaged,
// grants nothing. This is the one implementation of the file for the document
// and for the user manager.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Export.h"

// Permission bits of a mask; a user passes when any asked right is granted.
constexpr uint32_t PERM_UNIT_MODE = 0x2;  // only the all-rights level grants it
constexpr uint32_t PERM_ALL_RIGHTS_ONLY = PERM_UNIT_MODE;
constexpr uint32_t PERM_SECURITY = 0x8;
constexpr uint32_t PERM_PARTS_MANAGER = 0x10;
constexpr uint32_t PERM_MANAGE_PARTS = PERM_PARTS_MANAGER;
constexpr uint32_t PERM_MANAGE_LOGS = 0x20;
constexpr uint32_t PERM_MANAGE_AUTO_LOGS = 0x40;
constexpr uint32_t PERM_MANAGE_RT_FILES = 0x80;
constexpr uint32_t PERM_MANAGE_REAL_TIME = PERM_MANAGE_RT_FILES;
constexpr uint32_t PERM_FAIL_RESET = 0x200;
constexpr uint32_t PERM_CONFIGURATION = 0x400;
constexpr uint32_t PERM_EDIT_TOLERANCES = 0x800;
constexpr uint32_t PERM_TOLERANCES = PERM_EDIT_TOLERANCES;
constexpr uint32_t PERM_LEARN = 0x1000;
constexpr uint32_t PERM_ZONE_SETTINGS = 0x4000;
constexpr uint32_t PERM_LOAD_PART = 0x8000;
constexpr uint32_t PERM_SETUP_MODE = 0x10000;
constexpr uint32_t PERM_REAL_TIME = 0x20000;
constexpr uint32_t PERM_MANAGE_SECURITY_LOGS = 0x40000;

// Main-window buttons hidden from a user (bits of the record's byte 58).
constexpr uint32_t HIDE_LEARN_BUTTON = 0x02;
constexpr uint32_t HIDE_CONFIGURATION_BUTTON = 0x04;
constexpr uint32_t HIDE_LOG_BUTTON = 0x08;
constexpr uint32_t HIDE_MACHINE_CONFIG_BUTTON = 0x10;
constexpr uint32_t HIDE_TOOLS_BUTTON = 0x20;
constexpr uint32_t HIDE_ALL_BUTTONS = 0x3E;

// The 144-byte user record.
struct STRIVEL_API stUserRecord {
    static constexpr size_t kSize = 144;
    static constexpr size_t kAllRightsBlocked = 0;
    static constexpr size_t kMostRights = 1;
    static constexpr size_t kAllRights = 2;
    static constexpr size_t kPasscode = 3;
    static constexpr size_t kHiddenButtons = 58;
    static constexpr size_t kBarcode = 62;
    static constexpr size_t kTextField = 40;  // 39 characters and the terminating zero

    std::array<uint8_t, kSize> bytes{};

    std::string Passcode() const { return Text(kPasscode); }
    std::string Barcode() const { return Text(kBarcode); }
    // Cut to 39 bytes.
    void SetPasscode(std::string_view text) { SetText(kPasscode, text); }
    void SetBarcode(std::string_view text) { SetText(kBarcode, text); }
    uint32_t HiddenButtons() const;
    void SetHiddenButtons(uint32_t bits);
    // Writes value into the byte of every permission bit of mask that has one.
    void SetPermission(uint32_t mask, uint8_t value);
    // Flag bytes 0 or 1, texts terminated inside their fields, hidden-button
    // bits among the five, reserved bytes zero.
    bool IsWellFormed() const;

    bool operator==(const stUserRecord&) const = default;

private:
    std::string Text(size_t at) const;
    void SetText(size_t at, std::string_view text);
};
static_assert(sizeof(stUserRecord) == stUserRecord::kSize);

// The record byte of one permission bit, or -1 when only the levels grant it.
STRIVEL_API int PermissionByte(uint32_t bit);
// Every permission bit that has a record byte, in table order.
STRIVEL_API const std::vector<uint32_t>& PermissionBits();

// One user read from a file.
class STRIVEL_API CObjSecurity {
public:
    stUserRecord m_Record;
    uint8_t m_bFromDrive = 0;
    uint8_t m_bLoaded = 0;
    std::string m_strName;
    std::string m_strPath;

    bool HasPermission(uint32_t mask) const;
    bool IsButtonHidden(uint32_t bits) const;
    void SetPermission(uint32_t mask, uint8_t value) { m_Record.SetPermission(mask, value); }
    void SetPasscode(std::string_view text) { m_Record.SetPasscode(text); }
    // Zero record, both flags 0, empty path; the name stays.
    void ClearKeepingName();
};

// The file of user `name` in `folder`.
STRIVEL_API std::filesystem::path UserFilePath(const std::filesystem::path& folder, std::string_view name);

// A user name is one path component: not empty, no separator, not "." or
// "..", no control character.
STRIVEL_API bool IsUserName(std::string_view name);

// Reads a user file into `user`. A default.svu that is empty or has format
// byte 0 becomes the Default user (Learn and Load Part on top of what `user`
// held) and is written anew. False, with the reason in `error`, for a file
// that cannot be opened, is shorter than 145 bytes or does not decipher to a
// well-formed record; `user` is then unchanged.
STRIVEL_API bool ReadUserFile(const std::filesystem::path& path, CObjSecurity& user, uint8_t fromDrive,
                              std::string* error = nullptr);
// Writes the 146-byte file (atomically). True only when all of it is on disk.
STRIVEL_API bool WriteUserFile(const std::filesystem::path& path, const stUserRecord& record,
                               std::string* error = nullptr);
// The 146 bytes of a user file for `record`, and the record of such bytes.
STRIVEL_API std::string EncodeUserFile(const stUserRecord& record, std::string_view key);
STRIVEL_API bool DecodeUserFile(std::string_view bytes, stUserRecord& record, std::string_view key,
                                std::string* error = nullptr);

// A user file on a removable drive. `folder` is the drive's Users/ folder:
// vexum.svu at the drive's root is taken first, else admin.svu (or Admin.svu)
// in the folder, else the first .svu there. The drive's file proves who the
// user is only when this unit has a user of that name (in `unitUsers`) whose
// passcode the drive's record carries; the rights are then the unit's own
// record's, so a file made elsewhere grants nothing the unit did not grant.
STRIVEL_API bool ReadDriveUserFile(const std::filesystem::path& folder, const std::filesystem::path& unitUsers,
                                   CObjSecurity& user, std::string* error = nullptr);

// The permission test of a record; the last argument is accepted and not used.
STRIVEL_API bool CheckUserPermission(const stUserRecord& record, uint32_t mask, uint32_t unused = 0);
// The record's passcode equals `passcode`. An empty stored passcode matches
// nothing: a user nobody gave a passcode cannot be logged in as.
STRIVEL_API bool MatchUserPasscode(const CObjSecurity& user, std::string_view passcode);

// The .svu files of a folder, in the order the file system gives them.
STRIVEL_API std::vector<std::filesystem::path> ListUserFiles(const std::filesystem::path& folder);

// The passcode a recreated admin.svu gets: the installation's "AdminPasscode"
// secret, else the shipped value (empty, which logs nobody in).
STRIVEL_API std::string AdminPasscode();
