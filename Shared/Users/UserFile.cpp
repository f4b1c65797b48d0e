/*
 * Turns user records into enciphered files and back, and decides what a record permits. Writing
 * enciphers a copy of the record and frames it with a format byte and a pad; reading undoes this
 * and hands the record over only after its form has been checked. One table ties permission bits
 * to record bytes and serves setting, testing and validating alike. A login from a drive reads two
 * files, the drive's and the unit's own, and takes the rights from the second.
 */
#include "Shared/Users/UserFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "Platform/AtomicFile.h"
#include "Shared/Cipher/Blowfish.h"
#include "Shared/Cipher/InstallationSecret.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kFormatByte = 1;
constexpr size_t kFileSize = 1 + stUserRecord::kSize + 1;
constexpr size_t kShortestFile = 1 + stUserRecord::kSize;

struct PermissionEntry {
    uint32_t bit;
    uint8_t byte;
};
// Bytes 50 and 52 have no entry, so no mask reaches them and the form check accepts whatever they
// hold.
constexpr PermissionEntry kPermissions[] = {
    {PERM_SECURITY, 45},      {PERM_PARTS_MANAGER, 46},     {PERM_MANAGE_LOGS, 47},   {PERM_MANAGE_AUTO_LOGS, 48},
    {PERM_MANAGE_RT_FILES, 49}, {PERM_FAIL_RESET, 54},     {PERM_CONFIGURATION, 43}, {PERM_EDIT_TOLERANCES, 44},
    {PERM_LEARN, 51},         {PERM_ZONE_SETTINGS, 53},     {PERM_LOAD_PART, 55},     {PERM_SETUP_MODE, 56},
    {PERM_REAL_TIME, 57},     {PERM_MANAGE_SECURITY_LOGS, 102},
};

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string Lower(std::string s) {
    // Changes ASCII letters only, so the result does not depend on the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool FlagByte(uint8_t b) { return b <= 1; }

}  // namespace

// ---- the record ----

std::string stUserRecord::Text(size_t at) const {
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
    // strnlen stops at the end of the field, so a text without a terminator does not run into the
    // bytes behind it.
    return std::string(begin, strnlen(begin, kTextField));
}

void stUserRecord::SetText(size_t at, std::string_view text) {
    // Clearing the whole field first leaves no tail of a longer, older text. With at most 39 bytes
    // copied, the last one stays zero and is the terminator that IsWellFormed looks for.
    std::fill_n(bytes.begin() + long(at), kTextField, uint8_t(0));
    const size_t n = std::min(text.size(), kTextField - 1);
    std::memcpy(bytes.data() + at, text.data(), n);
}

uint32_t stUserRecord::HiddenButtons() const {
    // Lowest byte first, whatever the byte order of the machine: the bytes 28 00 00 00 (hex) read
    // as 0x28, the log and tools buttons.
    return uint32_t(bytes[kHiddenButtons]) | uint32_t(bytes[kHiddenButtons + 1]) << 8 |
           uint32_t(bytes[kHiddenButtons + 2]) << 16 | uint32_t(bytes[kHiddenButtons + 3]) << 24;
}

void stUserRecord::SetHiddenButtons(uint32_t bits) {
    // A bit outside the mask would make the saved record fail IsWellFormed when it is read back.
    bits &= HIDE_ALL_BUTTONS;
    for (int i = 0; i < 4; ++i) bytes[kHiddenButtons + size_t(i)] = uint8_t(bits >> (8 * i));
}

void stUserRecord::SetPermission(uint32_t mask, uint8_t value) {
    // Any value but 0 is stored as 1, since the form check accepts nothing else. Bits without a
    // table entry, such as PERM_UNIT_MODE, are passed over silently.
    for (const PermissionEntry& p : kPermissions)
        if (mask & p.bit) bytes[p.byte] = value ? 1 : 0;
}

// The file carries no checksum, so this structure is what tells the right key from a wrong one:
// deciphering with another key gives noise, which hardly ever has every flag at 0 or 1 and the
// last 41 bytes at zero.
bool stUserRecord::IsWellFormed() const {
    if (!FlagByte(bytes[kAllRightsBlocked]) || !FlagByte(bytes[kMostRights]) || !FlagByte(bytes[kAllRights]))
        return false;
    for (const PermissionEntry& p : kPermissions)
        if (!FlagByte(bytes[p.byte])) return false;
    if (std::memchr(bytes.data() + kPasscode, 0, kTextField) == nullptr) return false;
    if (std::memchr(bytes.data() + kBarcode, 0, kTextField) == nullptr) return false;
    if ((HiddenButtons() & ~HIDE_ALL_BUTTONS) != 0) return false;
    return std::all_of(bytes.begin() + 103, bytes.end(), [](uint8_t b) { return b == 0; });
}

int PermissionByte(uint32_t bit) {
    for (const PermissionEntry& p : kPermissions)
        if (p.bit == bit) return p.byte;
    return -1;
}

const std::vector<uint32_t>& PermissionBits() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<uint32_t> bits = [] {
        std::vector<uint32_t> v;
        for (const PermissionEntry& p : kPermissions) v.push_back(p.bit);
        return v;
    }();
    return bits;
}

// ---- the user object ----

bool CObjSecurity::HasPermission(uint32_t mask) const { return CheckUserPermission(m_Record, mask); }

bool CObjSecurity::IsButtonHidden(uint32_t bits) const {
    const auto& b = m_Record.bytes;
    if (b[stUserRecord::kAllRights] || b[stUserRecord::kMostRights]) return false;
    // The five button bits all lie in the lowest of the four bytes, so testing that one is enough.
    return (b[stUserRecord::kHiddenButtons] & bits & HIDE_ALL_BUTTONS) != 0;
}

void CObjSecurity::ClearKeepingName() {
    m_Record = {};
    m_bFromDrive = 0;
    m_bLoaded = 0;
    m_strPath.clear();
}

bool CheckUserPermission(const stUserRecord& record, uint32_t mask, uint32_t) {
    const auto& b = record.bytes;
    // This level passes any mask, even 0. When byte 0 withdraws it, the test goes on below, and
    // the other level or a single byte can still grant the right.
    if (b[stUserRecord::kAllRights] && !b[stUserRecord::kAllRightsBlocked]) return true;
    // One PERM_UNIT_MODE bit in the mask shuts this level out, even when the mask also asks for
    // rights it would grant; then only the single bytes count.
    if (b[stUserRecord::kMostRights] && !(mask & PERM_UNIT_MODE)) return true;
    for (const PermissionEntry& p : kPermissions)
        if ((mask & p.bit) && b[p.byte]) return true;
    return false;
}

bool MatchUserPasscode(const CObjSecurity& user, std::string_view passcode) {
    const std::string stored = user.m_Record.Passcode();
    return !stored.empty() && stored == passcode;
}

// ---- names and files ----

fs::path UserFilePath(const fs::path& folder, std::string_view name) {
    return folder / (std::string(name) + ".svu");
}

bool IsUserName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Taken as unsigned so that bytes above 0x7F, as in UTF-8 names, do not compare as negative
    // and get refused as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

std::string EncodeUserFile(const stUserRecord& record, std::string_view key) {
    // The cipher works in place, so it gets a copy.
    std::array<uint8_t, stUserRecord::kSize> copy = record.bytes;
    if (!EncipherUserRecord(copy, key)) return {};
    std::string out;
    out.reserve(kFileSize);
    out.push_back(char(kFormatByte));
    out.append(reinterpret_cast<const char*>(copy.data()), copy.size());
    out.push_back('\0');
    return out;
}

bool DecodeUserFile(std::string_view bytes, stUserRecord& record, std::string_view key, std::string* error) {
    if (bytes.size() < kShortestFile) {
        SetError(error, "holds " + std::to_string(bytes.size()) + " bytes; a user file holds at least " +
                            std::to_string(kShortestFile));
        return false;
    }
    stUserRecord decoded;
    // Skips the format byte, whose value plays no part in decoding. The result stays in a local
    // record until all checks have passed.
    std::memcpy(decoded.bytes.data(), bytes.data() + 1, stUserRecord::kSize);
    if (!DecipherUserRecord(decoded.bytes, key)) {
        SetError(error, "the user-file key is not usable");
        return false;
    }
    if (!decoded.IsWellFormed()) {
        SetError(error, "does not decipher to a user record (damaged, or made with another key)");
        return false;
    }
    record = decoded;
    return true;
}

bool WriteUserFile(const fs::path& path, const stUserRecord& record, std::string* error) {
    const std::string bytes = EncodeUserFile(record, UserFileKey());
    // An unusable key gives an empty string. Stopping here keeps the existing file as it was.
    if (bytes.size() != kFileSize) {
        SetError(error, "the user-file key is not usable");
        return false;
    }
    std::error_code ec;
    if (!platform::WriteFileAtomic(path, bytes, &ec)) {
        SetError(error, path.string() + ": " + ec.message());
        return false;
    }
    return true;
}

bool ReadUserFile(const fs::path& path, CObjSecurity& user, uint8_t fromDrive, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetError(error, path.string() + ": cannot be opened");
        return false;
    }
    std::string bytes(kFileSize, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // A file shorter than 146 bytes puts the stream in a failed state, but gcount still tells how
    // many bytes arrived. A longer file is cut to 146.
    bytes.resize(size_t(in.gcount()));
    // Released before the rebuild below writes to the same path; on Windows an open file can block
    // its own replacement.
    in.close();

    const bool formatZero = bytes.empty() || bytes[0] == 0;
    if (formatZero && Lower(path.filename().string()) == "default.svu") {
        user.m_strName = "Default";
        user.m_Record.SetPermission(PERM_LEARN | PERM_LOAD_PART, 1);
        std::string why;
        // A failed save does not fail the call: the user is complete in memory, and the error text
        // then comes with a true result.
        if (!WriteUserFile(path, user.m_Record, &why)) SetError(error, "rebuilt default user not saved: " + why);
        return true;
    }
    stUserRecord record;
    std::string why;
    if (!DecodeUserFile(bytes, record, UserFileKey(), &why)) {
        SetError(error, path.string() + ": " + why);
        return false;
    }
    user.m_Record = record;
    user.m_bLoaded = 1;
    user.m_strPath = path.string();
    user.m_bFromDrive = fromDrive;
    const std::string file = path.filename().string();
    // Takes off the four characters of the extension: Shift2.svu gives Shift2.
    user.m_strName = file.size() < 4 ? file : file.substr(0, file.size() - 4);
    return true;
}

std::vector<fs::path> ListUserFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code forms do not throw on file system errors: a missing folder gives an empty
    // list, and an error on the way ends the walk with the files found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e)) continue;
        const fs::path& p = it->path();
        if (Lower(p.extension().string()) == ".svu") files.push_back(p);
    }
    return files;
}

bool ReadDriveUserFile(const fs::path& folder, const fs::path& unitUsers, CObjSecurity& user, std::string* error) {
    fs::path users = folder;
    // With a trailing separator the path has no file name, and the parent of "E:/Users/" would be
    // "E:/Users" and not the root. Dropping the separator first makes both spellings lead to the
    // same root.
    if (!users.has_filename()) users = users.parent_path();
    const fs::path root = users.parent_path();
    std::error_code ec;
    fs::path chosen = root / "vexum.svu";
    if (!fs::is_regular_file(chosen, ec)) {
        chosen.clear();
        const std::vector<fs::path> files = ListUserFiles(users);
        for (const fs::path& f : files)
            if (f.filename() == "admin.svu" || f.filename() == "Admin.svu") chosen = f;
        if (chosen.empty() && !files.empty()) chosen = files.front();
    }
    if (chosen.empty()) {
        SetError(error, "no user file on the drive");
        return false;
    }
    // Both files are read into local objects; `user` is assigned after the last check, so a
    // refusal leaves it alone.
    CObjSecurity onDrive;
    if (!ReadUserFile(chosen, onDrive, 1, error)) return false;
    // The name becomes part of a path in `unitUsers` next, so it has to be a single component by
    // then.
    if (!IsUserName(onDrive.m_strName)) {
        SetError(error, "the drive's user name is not a plain name");
        return false;
    }
    CObjSecurity own;
    if (!ReadUserFile(UserFilePath(unitUsers, onDrive.m_strName), own, 0, error)) {
        SetError(error, "the drive's user is not a user of this unit");
        return false;
    }
    // The unit's record is the stored side of the comparison, so a unit user without a passcode is
    // refused whatever the drive carries.
    if (!MatchUserPasscode(own, onDrive.m_Record.Passcode())) {
        SetError(error, "the drive's user file does not match this unit's user");
        return false;
    }
    user.m_Record = own.m_Record;
    user.m_bLoaded = 1;
    user.m_bFromDrive = 1;
    user.m_strName = onDrive.m_strName;
    user.m_strPath = own.m_strPath;
    return true;
}

std::string AdminPasscode() {
    // The limit is the longest passcode a record can hold uncut.
    if (auto code = ReadInstallationSecret("AdminPasscode", stUserRecord::kTextField - 1)) return *code;
    return {};
}
