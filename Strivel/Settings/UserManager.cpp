/*
 * Runs the dialog that lists the unit's users and changes their passcodes, permissions, hidden
 * buttons and barcodes. ReadUsers() loads the user files into m_Users, and each list item carries
 * its index into that vector. OnSelect() turns the index into m_spCurrentUser, which the editing
 * commands then work on and WriteCurrentUser() saves to the user's own file. ShowUser() and
 * ClearUser() bring the controls in line with the selection, so one of them has to follow a change
 * of it.
 */
#include "Strivel/Settings/UserManager.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <system_error>

#include "Platform/Trace.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/Settings/DlgBarcode.h"
#include "Strivel/Settings/DlgSettings.h"
#include "Strivel/Settings/FileKinds.h"
#include "Strivel/Settings/FileManager.h"
#include "Strivel/Settings/PermissionTexts.h"

namespace fs = std::filesystem;
using namespace usermanager;

namespace {

// Serves to compare names without regard to case; the cast keeps bytes above 127 from reaching
// tolower() as negative values.
std::string LowerText(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

// The longest barcode accepted, in bytes of its UTF-8 text.
constexpr int kMaxBarcode = 39;

}  // namespace

// The texts given here are the English defaults; OnInitDialog() replaces most of them from the
// language table, which the owner sets after construction.
CDlgUserManager::CDlgUserManager(QWidget* parent) : CDlgLangBase(parent) {
    setWindowTitle("User Manager");
    // The full panel: the users on the left, the details across the top
    // right, and the permissions and hidden buttons below them, each group
    // with its edit button at its foot.
    SetClientSize(800, 480);
    auto group = [&](int id, const QRect& r) { AddControl(id, new QGroupBox, r); };
    group(IDC_GROUP_USERS, QRect(10, 5, 250, 470));
    group(IDC_GROUP_DETAILS, QRect(270, 5, 420, 110));
    group(IDC_GROUP_FUNCTIONALITY, QRect(270, 120, 255, 355));
    group(IDC_GROUP_VISIBILITY, QRect(535, 120, 255, 355));
    auto* users = new QListWidget;
    users->setViewMode(QListView::IconMode);
    users->setSelectionMode(QAbstractItemView::SingleSelection);
    AddControl(IDC_USERS, users, QRect(20, 28, 230, 330));
    // The item's stored index is used, not its row: rows move up when a user is removed, while the
    // indexes stay.
    connect(users, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { OnSelect(item->data(Qt::UserRole).toInt()); });
    auto label = [&](int id, const QRect& r) {
        auto* l = new QLabel;
        l->setAttribute(Qt::WA_TranslucentBackground);
        AddControl(id, l, r);
    };
    label(IDC_NAME_LABEL, QRect(280, 30, 110, 28));
    auto* name = new QLineEdit;
    name->setReadOnly(true);
    AddControl(IDC_NAME, name, QRect(395, 28, 200, 30));
    label(IDC_PASSCODE_LABEL, QRect(280, 70, 110, 28));
    AddControl(IDC_PASSCODE, new ui::PictureButton("*****"), QRect(395, 67, 120, 38));
    AddControl(IDC_BARCODE, new ui::PictureButton("Set barcode"), QRect(525, 67, 155, 38));
    AddControl(IDC_ADD, new ui::PictureButton("Add"), QRect(20, 366, 110, 45));
    AddControl(IDC_REMOVE, new ui::PictureButton("Remove"), QRect(140, 366, 110, 45));
    AddControl(IDC_MANAGE_SECURITY, new ui::PictureButton("Manage Security"), QRect(20, 418, 230, 50));
    AddControl(IDC_FUNCTIONALITY, new ui::PictureButton("Edit Functionality"), QRect(280, 422, 235, 46));
    AddControl(IDC_VISIBILITY, new ui::PictureButton("Edit Button Visibility"), QRect(545, 422, 235, 46));
    AddControl(ui::IDOK, new ui::PictureButton, QRect(700, 12, 90, 55));
    // The rows are 20 high and start at 142, so the fourteen permissions end at 422, exactly where
    // the edit button begins. One more entry would run into the button.
    int y = 142;
    for (const PermissionEntry& e : kPermissions) {
        auto* box = new QCheckBox(e.checkText);
        // The box ignores the mouse and takes no focus, so the user cannot change it, yet it is
        // not greyed as a disabled one would be.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        AddControl(e.checkBox, box, QRect(280, y, 235, 20));
        y += 20;
    }
    y = 142;
    for (const PermissionEntry& e : kHiddenButtons) {
        auto* box = new QCheckBox(e.checkText);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        AddControl(e.checkBox, box, QRect(545, y, 235, 20));
        y += 20;
    }
}

// Texts are set here because the language table is not yet known in the constructor. The users are
// read last, and the dialog opens with none selected.
bool CDlgUserManager::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    SetControlText(IDC_ADD, 691, "Add");
    SetControlText(IDC_REMOVE, 692, "Remove");
    SetControlText(IDC_FUNCTIONALITY, 684, "Edit Functionality");
    SetControlText(IDC_VISIBILITY, 690, "Edit Button Visibility");
    SetControlText(IDC_BARCODE, 704, "Set barcode");
    SetControlText(IDC_MANAGE_SECURITY, 534, "Manage Security");
    for (auto [id, number, text] : {std::tuple{IDC_GROUP_USERS, 678, "Users"}, {IDC_GROUP_DETAILS, 679, "User Details"},
                                    {IDC_GROUP_FUNCTIONALITY, 681, "FUNCTIONALITY"}, {IDC_GROUP_VISIBILITY, 682, "VISIBILITY"}})
        if (auto* g = Item<QGroupBox>(id)) g->setTitle(LanguageText(number, text));
    SetDlgItemText(IDC_NAME_LABEL, LanguageText(548, "Username:"));
    SetDlgItemText(IDC_PASSCODE_LABEL, LanguageText(680, "Password:"));
    for (const PermissionEntry& e : kPermissions) SetControlText(e.checkBox, e.checkNumber, e.checkText);
    for (const PermissionEntry& e : kHiddenButtons) SetControlText(e.checkBox, e.checkNumber, e.checkText);
    const QString title = LanguageText(714, "User Manager");
    // An empty entry in the language table must not leave the window without a title.
    setWindowTitle(title.isEmpty() ? "User Manager" : title);
    if (const auto images = ui::ImageRes::Load())
        if (auto* b = Item<ui::PictureButton>(ui::IDOK)) b->SetImage(images.get(), 154);
    // 1035 is the Zone Settings check box, which is hidden for mode 10 and for modes from 20 up.
    if (m_nUnitMode > 19 || m_nUnitMode == 10) ShowItem(1035, false);

    ReadUsers();
    ClearUser();
    return true;
}

// Clears the vector and the list together, since the items hold indexes into the vector. A file
// that cannot be read is skipped before it takes an index: if the second of three fails, the other
// two get 0 and 1.
void CDlgUserManager::ReadUsers() {
    m_Users.clear();
    auto* list = Item<QListWidget>(IDC_USERS);
    list->clear();
    for (const fs::path& file : ListUserFiles(UsersFolder())) {
        auto user = std::make_shared<CObjSecurity>();
        if (!ReadUserFile(file, *user, 0)) continue;
        m_Users.push_back(user);
        auto* item = new QListWidgetItem(QString::fromStdString(user->m_strName));
        item->setData(Qt::UserRole, int(m_Users.size() - 1));
        list->addItem(item);
    }
}

// Matches the name exactly, case included. setCurrentRow() does not raise itemClicked, so
// OnSelect() has to be called here. Returns false and leaves the selection alone when the name is
// not listed.
bool CDlgUserManager::SelectUser(const QString& name) {
    auto* list = Item<QListWidget>(IDC_USERS);
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == name) {
            list->setCurrentRow(row);
            OnSelect(list->item(row)->data(Qt::UserRole).toInt());
            return true;
        }
    return false;
}

// An index out of range, or the empty place of a removed user, clears the details.
void CDlgUserManager::OnSelect(int index) {
    if (index < 0 || size_t(index) >= m_Users.size() || !m_Users[size_t(index)]) return ClearUser();
    m_spCurrentUser = m_Users[size_t(index)];
    ShowUser();
}

// Needs a current user, as it dereferences m_spCurrentUser without a test; the callers make sure
// of one first.
void CDlgUserManager::ShowUser() {
    const CObjSecurity& user = *m_spCurrentUser;
    SetDlgItemText(IDC_NAME, QString::fromStdString(user.m_strName));
    // From mode 20 up the Zone Settings box is shown unchecked whatever the user's record holds;
    // the record itself is not changed.
    for (const PermissionEntry& e : kPermissions)
        if (auto* box = Item<QCheckBox>(e.checkBox))
            box->setChecked(e.mask == PERM_ZONE_SETTINGS && m_nUnitMode >= 20 ? false : user.HasPermission(e.mask));
    for (const PermissionEntry& e : kHiddenButtons)
        if (auto* box = Item<QCheckBox>(e.checkBox)) box->setChecked(user.IsButtonHidden(e.mask));
    SetDlgItemText(IDC_BARCODE, user.m_Record.Barcode().empty() ? LanguageText(704, "Set barcode")
                                                                : LanguageText(705, "Change barcode"));
    for (int id : {IDC_FUNCTIONALITY, IDC_VISIBILITY, IDC_PASSCODE, IDC_NAME, IDC_BARCODE}) EnableItem(id, true);
    // The "default" user cannot be removed, so the button stays disabled for it; Remove() tests
    // the same name again.
    EnableItem(IDC_REMOVE, user.m_strName != "default");
}

// Drops the current user and disables the buttons that need one. Add and Manage Security stay
// usable because they work without a selection.
void CDlgUserManager::ClearUser() {
    m_spCurrentUser.reset();
    SetDlgItemText(IDC_NAME, QString());
    for (const PermissionEntry& e : kPermissions)
        if (auto* box = Item<QCheckBox>(e.checkBox)) box->setChecked(false);
    for (const PermissionEntry& e : kHiddenButtons)
        if (auto* box = Item<QCheckBox>(e.checkBox)) box->setChecked(false);
    for (int id : {IDC_FUNCTIONALITY, IDC_VISIBILITY, IDC_PASSCODE, IDC_NAME, IDC_BARCODE, IDC_REMOVE}) EnableItem(id, false);
}

// Writes the whole record, so callers change the user in memory first and then call this. The
// folder is created beforehand in case it does not exist yet. A failed write goes to the trace
// with its reason.
void CDlgUserManager::WriteCurrentUser() {
    if (!m_spCurrentUser) return;
    std::error_code ec;
    fs::create_directories(UsersFolder(), ec);
    std::string why;
    if (!WriteUserFile(UserFilePath(UsersFolder(), m_spCurrentUser->m_strName), m_spCurrentUser->m_Record, &why))
        platform::DebugTrace("User manager: the file of " + m_spCurrentUser->m_strName + " was not written: " + why);
}

void CDlgUserManager::Refuse(const QString& text) {
    CBigMessageBox box(0, this);
    box.ShowOnce(LanguageText(1149, "User error"), text, CBigMessageBox::MB_FLAG_OK, false);
}

// Commands not handled here, such as the OK button, go on to the base class.
void CDlgUserManager::OnCommand(int id) {
    switch (id) {
    case IDC_ADD: return Add();
    case IDC_REMOVE: return Remove();
    case IDC_PASSCODE: return SetPasscode();
    case IDC_FUNCTIONALITY: return EditPermissions(CDlgSettings::MODE_FUNCTIONALITY);
    case IDC_VISIBILITY: return EditPermissions(CDlgSettings::MODE_VISIBILITY);
    case IDC_BARCODE: return ScanBarcode();
    case IDC_MANAGE_SECURITY: return ManageSecurity();
    default: CDlgLangBase::OnCommand(id);
    }
}

// Nothing is stored until both entries have been accepted, so leaving either keyboard adds no
// user.
void CDlgUserManager::Add() {
    const QString blank = LanguageText(154, "Error: Blank value not supported.");
    const QString namePrompt = LanguageText(560, "Enter username:");
    QString name;
    if (!InvokeShowKeyboard(&blank, &namePrompt, &name, 0, 0, 0)) return;
    const std::string user = name.toStdString();
    // The name becomes a file name: one path component, and never one that
    // replaces a user the unit has.
    if (!IsUserName(user) || user.front() == '.') return Refuse("User names cannot hold path characters.");
    std::error_code ec;
    // The two tests cover different cases: the file test also finds a file that ReadUsers() could
    // not load, and the list test finds names that differ just in case, such as "setter" beside
    // "Setter".
    const bool taken = fs::exists(UserFilePath(UsersFolder(), user), ec) ||
                       std::any_of(m_Users.begin(), m_Users.end(),
                                   [&](const auto& u) { return u && LowerText(u->m_strName) == LowerText(user); });
    if (taken) return Refuse("A user of that name already exists.");
    QString passcode;
    // The default user is not asked for a passcode and gets an empty one.
    if (LowerText(user) != "default") {
        const QString prompt = LanguageText(161, "Enter password:");
        if (!InvokeShowKeyboard(&blank, &prompt, &passcode, 0, 0, 0)) return;
    }
    auto added = std::make_shared<CObjSecurity>();
    added->m_strName = user;
    added->SetPasscode(passcode.toStdString());
    // The user must be in the vector before the item is made, as the item's index is the vector's
    // size less one. It must also be the current user before WriteCurrentUser(), which saves that
    // one.
    m_Users.push_back(added);
    m_spCurrentUser = added;
    WriteCurrentUser();
    auto* item = new QListWidgetItem(name);
    item->setData(Qt::UserRole, int(m_Users.size() - 1));
    Item<QListWidget>(IDC_USERS)->addItem(item);
    SelectUser(name);
}

// Takes the user out of the list, the vector and the folder, then clears the details. The name is
// copied first because it is needed throughout, while the user object is being let go.
void CDlgUserManager::Remove() {
    if (!m_spCurrentUser || m_spCurrentUser->m_strName == "default") return;
    const std::string name = m_spCurrentUser->m_strName;
    auto* list = Item<QListWidget>(IDC_USERS);
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == QString::fromStdString(name)) delete list->takeItem(row--);
    // The items keep their indexes: the removed user leaves an empty place.
    for (auto& u : m_Users)
        if (u && u->m_strName == name) u.reset();
    std::error_code ec;
    if (IsUserName(name)) fs::remove(UserFilePath(UsersFolder(), name), ec);
    ClearUser();
}

// The default user keeps its blank passcode: the request is answered with a message and nothing is
// written.
void CDlgUserManager::SetPasscode() {
    if (!m_spCurrentUser) return;
    if (LowerText(m_spCurrentUser->m_strName) == "default") {
        CBigMessageBox box(0, this);
        box.ShowOnce(LanguageText(1149, "User error"),
                     LanguageText(1150, "Default user password not supported. Password set to blank."),
                     CBigMessageBox::MB_FLAG_OK, false);
        return;
    }
    const QString blank = LanguageText(154, "Error: Blank value not supported.");
    const QString prompt = LanguageText(161, "Enter password:");
    QString passcode;
    if (!InvokeShowKeyboard(&blank, &prompt, &passcode, 0, 0, 0)) return;
    m_spCurrentUser->SetPasscode(passcode.toStdString());
    WriteCurrentUser();
}

// The editor works on the current user itself through the pointer. The result of DoModal() is not
// looked at, so the file is written and the boxes refreshed however the editor was closed.
void CDlgUserManager::EditPermissions(uint8_t mode) {
    if (!m_spCurrentUser) return;
    CDlgSettings editor(m_spCurrentUser.get(), mode, m_nUnitMode, this);
    editor.m_pLanguage = m_pLanguage;
    editor.DoModal();
    WriteCurrentUser();
    ShowUser();
}

// Without a host document the dialog gets a null barcode source.
void CDlgUserManager::ScanBarcode() {
    if (!m_spCurrentUser) return;
    CDlgBarcode dialog(m_pHostDoc ? m_pHostDoc->GetBarcode() : nullptr, this);
    dialog.m_pLanguage = m_pLanguage;
    if (dialog.DoModal() == ui::IDOK) {
        const std::string barcode = dialog.Collected().toStdString();
        // 39 bytes are accepted and 40 refused. A refused barcode leaves the record and its file
        // as they were.
        if (barcode.size() > size_t(kMaxBarcode)) {
            CBigMessageBox box(0, this);
            box.ShowOnce("Barcode error", "Barcode must be less then 40 characters.", CBigMessageBox::MB_FLAG_OK, false);
        } else {
            m_spCurrentUser->m_Record.SetBarcode(barcode);
            WriteCurrentUser();
        }
    }
    // Runs after a cancel or a refusal too; after a stored barcode it turns the button's text from
    // "Set barcode" to "Change barcode".
    ShowUser();
}

// Opens the file manager for user files, with the program folder as the unit's root. Setup() must
// come before DoModal(), because it tells the window which folders and which kind of file to show.
void CDlgUserManager::ManageSecurity() {
    CDlgFileManager manager(this);
    manager.m_pLanguage = m_pLanguage;
    manager.m_pHostDoc = m_pHostDoc;
    manager.Setup(m_strDrivePath, QString::fromStdString(m_ProgramFolder.string()), filemanager::kUserFiles);
    manager.DoModal();
}
