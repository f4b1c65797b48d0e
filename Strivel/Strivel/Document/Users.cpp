// Users of the operator program: logins by name and passcode, by barcode and
// by a user file on a removable drive, the permission questions every screen
// asks, the default users and the security log's switch. The logged-user slot
// is read only while somebody is logged in, so a failed login never leaves the
// previous user's rights in force. Passcodes never reach a log or a trace.

#include <algorithm>

#include "Platform/Trace.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/PasscodeBackoff.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace fs = std::filesystem;

namespace {

// The unsigned char parameter matters: std::tolower is undefined for the negative values a signed
// char gives for bytes above 0x7F.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool AllButtonsHidden(const CObjSecurity& user) {
    return (user.m_Record.HiddenButtons() & HIDE_ALL_BUTTONS) == HIDE_ALL_BUTTONS;
}

}  // namespace

// wParam is 1 when the user's record hides all buttons, else 0. A viewer posts nothing.
void CCommDoc::PostUserChanged(const CObjSecurity& user) {
    if (!IsViewerMode()) PostToMain(UM_USER_CHANGED, AllButtonsHidden(user) ? 1 : 0, 0);
}

// Returns 1 when logged in, 0 when the name, file or passcode is refused, and 255 when the
// passcode is right but rights in mask are missing; mask 0 asks for none. The flag drops first, so
// a refused attempt also ends the previous login.
uint8_t CCommDoc::LoginUser(const std::string& name, const std::string& passcode, uint32_t mask) {
    m_bLoggedIn = 0;
    CObjSecurity fresh;
    std::string error;
    const bool named = IsUserName(name);
    // The name becomes part of a path, so the file is read after IsUserName has accepted it; for a
    // name refused there, error stays empty.
    const bool read = named && ReadUserFile(UserFilePath(UsersFolder(), name), fresh, 0, &error);
    const bool matched = read && MatchUserPasscode(fresh, passcode);
    if (matched && mask != 0 && !CheckUserPermission(fresh.m_Record, mask)) {
        if (m_spSecurityLog) m_spSecurityLog->WriteEntry("User login refused " + name + ": permission missing");
        return 255;
    }
    if (matched) {
        m_LoggedUser = fresh;
        m_LoggedUser.m_strName = name;
        m_bLoggedIn = 1;
        PostUserChanged(m_LoggedUser);
        if (m_spSecurityLog) m_spSecurityLog->LogUserEvent(m_LoggedUser.m_strName, true);
    } else {
        if (!named) platform::DebugTrace("Login refused: the user name is not a plain name");
        else if (!read) platform::DebugTrace("Login refused: " + error);
        // Text that is no user name is replaced by a fixed phrase, so it does not reach the log.
        if (m_spSecurityLog)
            m_spSecurityLog->WriteEntry("User login failed " + (named ? name : std::string("(not a user name)")));
    }
    ReportChannelMode(false);
    if (m_bLoggedIn) PasscodeBackoff::Program().Accepted();
    else PasscodeBackoff::Program().Refused();
    return m_bLoggedIn ? 1 : 0;
}

// Checks a passcode without logging in: the logged-user slot and its flag stay as they are. 0
// means a wrong passcode; 255 covers an unreadable user as well as missing rights. The backoff
// judges the passcode alone, so a right one counts as accepted even when 255 follows.
uint8_t CCommDoc::CheckUserPasscode(const std::string& name, const std::string& passcode, uint32_t mask) {
    CObjSecurity fresh;
    if (!IsUserName(name) || !ReadUserFile(UserFilePath(UsersFolder(), name), fresh, 0)) return 255;
    if (!MatchUserPasscode(fresh, passcode)) {
        PasscodeBackoff::Program().Refused();
        return 0;
    }
    PasscodeBackoff::Program().Accepted();
    return CheckUserPermission(fresh.m_Record, mask) ? 1 : 255;
}

// The first readable user file with this barcode decides: 1 or 255 by its rights. 0 means that
// none has it. Nobody is logged in by this.
uint8_t CCommDoc::CheckUserBarcode(const std::string& barcode, uint32_t mask) {
    // Without this an empty scan would match a user whose record has an empty barcode.
    if (barcode.empty()) return 0;
    for (const fs::path& file : ListUserFiles(UsersFolder())) {
        CObjSecurity user;
        if (!ReadUserFile(file, user, 0)) continue;
        if (user.m_Record.Barcode() != barcode) continue;
        return CheckUserPermission(user.m_Record, mask) ? 1 : 255;
    }
    return 0;
}

// An empty folder logs out; any other is searched for a user file. The first view is told of the
// attempt whether it succeeds or not, and the last post carries the default user when nobody is
// logged in.
void CCommDoc::LoginFromDrive(const std::string& folder) {
    if (folder.empty()) {
        if (m_bLoggedIn && m_spSecurityLog)
            m_spSecurityLog->LogUserEvent(m_LoggedUser.m_strName, false);
        m_LoggedUser.ClearKeepingName();
        m_bLoggedIn = 0;
    } else {
        CObjSecurity user;
        std::string error;
        // Cleared before the read, so a refused drive leaves nobody logged in.
        m_bLoggedIn = 0;
        if (ReadDriveUserFile(folder, UsersFolder(), user, &error)) {
            m_LoggedUser = user;
            m_bLoggedIn = 1;
            if (m_spSecurityLog) m_spSecurityLog->LogUserEvent(m_LoggedUser.m_strName, true);
            GrantOpenPasscodePrompt(m_LoggedUser.m_Record);
        } else {
            platform::DebugTrace("Drive login refused: " + error);
        }
        PostToFirstView(UM_USB_USER_LOGIN, 0, 0);
    }
    PostUserChanged(m_bLoggedIn ? m_LoggedUser : m_DefaultUser);
}

void CCommDoc::Logout() {
    if (m_spSecurityLog) m_spSecurityLog->LogUserEvent(m_LoggedUser.m_strName, false);
    m_LoggedUser.ClearKeepingName();
    m_bLoggedIn = 0;
    ReportChannelMode(false);
    PostUserChanged(m_DefaultUser);
}

// Appends to names without emptying it. The default user is left out whatever the case of its file
// name, for example Default.svu.
void CCommDoc::ListUsers(std::vector<std::string>& names) {
    for (const fs::path& file : ListUserFiles(UsersFolder())) {
        const std::string name = file.stem().string();
        if (Lower(name) != "default") names.push_back(name);
    }
}

// The default user's rights hold for everybody, even with nobody logged in; a login can add to
// them but not take any away.
bool CCommDoc::HasPermission(uint32_t mask, uint8_t flag) {
    if (CheckUserPermission(m_DefaultUser.m_Record, mask, flag)) return true;
    return m_bLoggedIn && CheckUserPermission(m_LoggedUser.m_Record, mask, flag);
}

bool CCommDoc::IsAdministrator() {
    const auto& b = m_LoggedUser.m_Record.bytes;
    return m_bLoggedIn && b[stUserRecord::kAllRights] && !b[stUserRecord::kAllRightsBlocked];
}

// Unlike IsAdministrator this ignores kAllRightsBlocked: a user with that byte and kAllRights set
// is a supervisor but no administrator.
bool CCommDoc::IsSupervisor() {
    const auto& b = m_LoggedUser.m_Record.bytes;
    return m_bLoggedIn && (b[stUserRecord::kMostRights] || b[stUserRecord::kAllRights]);
}

std::string CCommDoc::GetUserDisplayName() const {
    return m_LoggedUser.m_strName + (m_LoggedUser.m_bFromDrive ? " (USB)" : "");
}

void CCommDoc::CreateDefaultUsers() {
    const fs::path folder = UsersFolder();
    std::error_code ec;
    // Each built-in user is made on its own: a start that ended between the two
    // writes must not leave the unit without its admin for good.
    const bool makeDefault = !fs::exists(folder / "default.svu", ec);
    const bool makeAdmin = !fs::exists(folder / "admin.svu", ec);
    if (!makeDefault && !makeAdmin) return;
    fs::create_directories(folder, ec);
    if (ec) platform::DebugTrace("Users folder not made: " + folder.string() + ": " + ec.message());
    std::string error;
    if (makeDefault) {
        stUserRecord defaults;
        defaults.SetPermission(PERM_LEARN | PERM_LOAD_PART, 1);
        if (!WriteUserFile(folder / "default.svu", defaults, &error)) platform::DebugTrace("Default user not written: " + error);
    }
    if (!makeAdmin) return;
    stUserRecord admin;
    // This byte is enough for IsSupervisor; IsAdministrator looks at kAllRights, which is not set
    // here.
    admin.bytes[stUserRecord::kMostRights] = 1;
    admin.SetPasscode(AdminPasscode());
    if (!WriteUserFile(folder / "admin.svu", admin, &error)) {
        platform::DebugTrace("Admin user not written: " + error);
        return;
    }
    const char* note = admin.Passcode().empty() ? "User admin recreated; no passcode is set, so it cannot log in"
                                                : "User admin recreated with the installation's passcode";
    platform::DebugTrace(note);
    if (m_spSecurityLog) m_spSecurityLog->WriteEntry(note);
}

void CCommDoc::LoadDefaultUser() {
    const fs::path path = UsersFolder() / "default.svu";
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    std::string error;
    if (!ReadUserFile(path, m_DefaultUser, 0, &error)) platform::DebugTrace("Default user not read: " + error);
}

// 0 drops the log and 1 starts it; 1 while there is a log keeps that one, and other values change
// nothing.
void CCommDoc::SetSecurityLogging(uint8_t value) {
    if (value == 0) {
        m_spSecurityLog.reset();
        return;
    }
    if (value != 1 || m_spSecurityLog) return;
    m_spSecurityLog = std::make_shared<CSecurityLogging>(fs::path(m_strDataFolder));
    m_spSecurityLog->Open();
}
