// The user manager on real widgets: users added through the keyboard land in
// their files, names that are not single path components or that belong to
// a user already are refused, the permission editor's moves stay, and a
// scanned barcode is cut between prefix and terminator.

#include <QCheckBox>

#include "Shared/Users/UserFile.h"
#include "Strivel/Settings/DlgBarcode.h"
#include "Strivel/Settings/DlgSettings.h"
#include "Strivel/Settings/UserManager.h"
#include "Strivel/Settings/tests/SettingsTestKit.h"

namespace fs = std::filesystem;
using namespace settingstest;

namespace {

// Runs the user manager with its permission and barcode dialogs on real user files in a temporary
// folder. SetUp() leaves a default user there, and Open() hands the window its folders and unit
// mode before creating it. Scripts for the keyboards, boxes and editors that a button opens are
// queued before the button is clicked, as they run inside the click. Read() decodes the file
// again, so a test sees what was saved and not what the window holds. Some tests open an editor or
// the barcode dialog alone, without the manager.
class UserManager : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        users = program / "Users";
        fs::create_directories(users);
        stUserRecord def;
        def.SetPermission(PERM_LEARN | PERM_LOAD_PART, 1);
        ASSERT_TRUE(WriteUserFile(UserFilePath(users, "default"), def));
    }
    // Leaves the host document alone, so a test that needs one sets it before this call.
    void Open(CDlgUserManager& m, uint8_t unitMode = 1) {
        m.m_ProgramFolder = program;
        m.m_strDrivePath = QString::fromStdString(drive.string());
        m.m_nUnitMode = unitMode;
        m.Create();
    }
    // A file that cannot be read fails the test but does not stop it; the caller then goes on with
    // an empty user.
    CObjSecurity Read(const std::string& name) {
        CObjSecurity u;
        EXPECT_TRUE(ReadUserFile(UserFilePath(users, name), u, 0)) << name;
        return u;
    }
    fs::path users;
};

TEST_F(UserManager, AddsAUserWithAPasscodeAndWritesItsFile) {
    CDlgUserManager m;
    Open(m);
    // Adding a user opens two keyboards, the first for the name and the second for the passcode.
    NextKeyboardTypes("Operator 1");
    NextKeyboardTypes("4711");
    ASSERT_TRUE(uitest::Click(m, CDlgUserManager::IDC_ADD));
    const CObjSecurity u = Read("Operator 1");
    EXPECT_EQ(u.m_Record.Passcode(), "4711");
    // The default user made in SetUp() has this right, so its absence here shows that a new user
    // does not take over the default's rights.
    EXPECT_FALSE(u.HasPermission(PERM_LEARN)) << "a new user has no right";
    ASSERT_TRUE(m.CurrentUser());
    EXPECT_EQ(m.GetDlgItemText(CDlgUserManager::IDC_NAME), "Operator 1");
    EXPECT_TRUE(m.Item<QWidget>(CDlgUserManager::IDC_REMOVE)->isEnabled());
    SaveScreen(m, "Settings-UserManager");
}

struct RefusedName {
    const char* label;
    const char* name;
};
class UserManagerRefuses : public UserManager, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(UserManagerRefuses, ANameThatIsNoPlainFileNameOrTakenLeavesEveryFileAsItWas) {
    stUserRecord existing;
    existing.SetPasscode("keep");
    existing.SetPermission(PERM_CONFIGURATION, 1);
    ASSERT_TRUE(WriteUserFile(UserFilePath(users, "Anna"), existing));
    // The raw bytes are kept, so that any change to the file shows and not just one in a field the
    // test reads.
    const std::string before = ReadFile(UserFilePath(users, "Anna"));
    CDlgUserManager m;
    Open(m);
    // Only one keyboard is scripted, because a bad name has to be refused before a passcode is
    // asked for.
    NextKeyboardTypes(GetParam().name);
    QString refusal;
    NextBoxAnswers(kBoxOk, &refusal);
    ASSERT_TRUE(uitest::Click(m, CDlgUserManager::IDC_ADD));
    EXPECT_FALSE(refusal.isEmpty()) << "the operator is told";
    EXPECT_EQ(ReadFile(UserFilePath(users, "Anna")), before);
    // This is where ../evil would land if it were simply joined to the Users folder.
    EXPECT_FALSE(fs::exists(program / "evil.svu"));
    size_t files = 0;
    // Searches the whole test root and not just Users, because a bad name could put a file
    // elsewhere. Each comparison adds 0 or 1.
    for (auto& e : fs::recursive_directory_iterator(m_root)) files += e.path().extension() == ".svu";
    EXPECT_EQ(files, 2u) << "default and Anna only";
}

// The name anna is refused even where the file system tells it from Anna, so the check on taken
// names cannot rest on the file's existence alone.
INSTANTIATE_TEST_SUITE_P(Names, UserManagerRefuses,
                         ::testing::Values(RefusedName{"Existing", "Anna"}, RefusedName{"ExistingOtherCase", "anna"},
                                           RefusedName{"ParentFolder", "../evil"}, RefusedName{"Separator", "a/b"},
                                           RefusedName{"Dots", ".."}, RefusedName{"Hidden", ".hidden"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(UserManager, TheDefaultUserCannotBeRemovedAndHasNoPasscode) {
    CDlgUserManager m;
    Open(m);
    ASSERT_TRUE(m.SelectUser("default"));
    EXPECT_FALSE(m.Item<QWidget>(CDlgUserManager::IDC_REMOVE)->isEnabled());
    QString text;
    // A box is scripted here and no keyboard: the button answers for this user with a notice
    // instead of asking for a passcode.
    NextBoxAnswers(kBoxOk, &text);
    ASSERT_TRUE(uitest::Click(m, CDlgUserManager::IDC_PASSCODE));
    EXPECT_EQ(text, "Default user password not supported. Password set to blank.");
    EXPECT_TRUE(Read("default").m_Record.Passcode().empty());
}

TEST_F(UserManager, RemoveDeletesTheFile) {
    ASSERT_TRUE(WriteUserFile(UserFilePath(users, "Bob"), stUserRecord{}));
    CDlgUserManager m;
    Open(m);
    ASSERT_TRUE(m.SelectUser("Bob"));
    ASSERT_TRUE(uitest::Click(m, CDlgUserManager::IDC_REMOVE));
    EXPECT_FALSE(fs::exists(UserFilePath(users, "Bob")));
    // Nobody is selected after a removal, and the name is gone from the list as well.
    EXPECT_FALSE(m.CurrentUser());
    EXPECT_FALSE(m.SelectUser("Bob"));
}

TEST_F(UserManager, AMoveInThePermissionEditorStaysWhenItIsCancelled) {
    ASSERT_TRUE(WriteUserFile(UserFilePath(users, "Eve"), stUserRecord{}));
    CDlgUserManager m;
    Open(m);
    ASSERT_TRUE(m.SelectUser("Eve"));
    // The button's id picks out the permission editor, which is what makes the cast below valid.
    OnModalWith(CDlgSettings::IDC_TO_RIGHT, [](ui::Dialog& editor) {
        auto& e = static_cast<CDlgSettings&>(editor);
        EXPECT_TRUE(e.Select(CDlgSettings::IDC_LEFT, "Learn"));
        EXPECT_TRUE(uitest::Click(e, CDlgSettings::IDC_TO_RIGHT));
        EXPECT_TRUE(e.Texts(CDlgSettings::IDC_RIGHT).contains("Learn"));
        SaveScreen(e, "Settings-PermissionEditor");
        // Cancel only closes the editor. The move was made on the user when the button was
        // clicked, and the manager saves it whichever way the editor ends.
        e.EndDialog(ui::IDCANCEL);
    });
    ASSERT_TRUE(uitest::Click(m, CDlgUserManager::IDC_FUNCTIONALITY));
    EXPECT_TRUE(Read("Eve").HasPermission(PERM_LEARN));
    EXPECT_TRUE(m.Item<QCheckBox>(1025)->isChecked()) << "the Learn box follows";
    const stUserRecord r = Read("Eve").m_Record;
    // The two bytes combined with | give 0 only when both are 0.
    EXPECT_EQ(r.bytes[50] | r.bytes[52], 0) << "reserved bytes stay zero";
}

struct EditorCase {
    const char* label;
    uint8_t unitMode;
    bool zoneBox;       // the Zone Settings check box shown
    bool zoneListed;    // the editor lists Zone Settings
    const char* tolerances;
};
class PermissionEditorByMachineType : public UserManager, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(PermissionEditorByMachineType, ZoneSettingsAndTheTolerancesTextFollowTheMachineType) {
    const EditorCase& c = GetParam();
    CDlgUserManager m;
    Open(m, c.unitMode);
    EXPECT_EQ(m.Item<QWidget>(1035)->isVisible(), c.zoneBox);
    CObjSecurity user;
    user.m_strName = "x";
    // The user has no rights, so everything the editor offers for this unit mode is in the left
    // list.
    CDlgSettings editor(&user, CDlgSettings::MODE_FUNCTIONALITY, c.unitMode);
    editor.Create();
    const QStringList left = editor.Texts(CDlgSettings::IDC_LEFT);
    EXPECT_EQ(left.contains("Zone Settings"), c.zoneListed);
    EXPECT_TRUE(left.contains(c.tolerances)) << left.join(",").toStdString();
}

// The check box and the editor's list do not go together: mode 10 hides the box but still lists
// Zone Settings. The tolerances text follows neither, since modes 1 and 21 share one text while 10
// and 20 share the other.
INSTANTIATE_TEST_SUITE_P(Types, PermissionEditorByMachineType,
                         ::testing::Values(EditorCase{"Type1", 1, true, true, "Overall Tolerances"},
                                           EditorCase{"Type10", 10, false, true, "Change Tolerances"},
                                           EditorCase{"Type20", 20, false, false, "Change Tolerances"},
                                           EditorCase{"Type21", 21, false, false, "Overall Tolerances"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(UserManager, AMostRightsUserHasEveryPermissionOnTheRightAndNoHiddenButton) {
    CObjSecurity admin;
    admin.m_Record.bytes[stUserRecord::kMostRights] = 1;
    // Every button is marked hidden in the record, so the empty right list below shows that the
    // most-rights byte outweighs the marks.
    admin.m_Record.SetHiddenButtons(HIDE_ALL_BUTTONS);
    CDlgSettings functionality(&admin, CDlgSettings::MODE_FUNCTIONALITY, 1);
    functionality.Create();
    EXPECT_TRUE(functionality.Texts(CDlgSettings::IDC_LEFT).isEmpty());
    CDlgSettings visibility(&admin, CDlgSettings::MODE_VISIBILITY, 1);
    visibility.Create();
    EXPECT_TRUE(visibility.Texts(CDlgSettings::IDC_RIGHT).isEmpty());
    SaveScreen(visibility, "Settings-ButtonVisibility");
}

struct BarcodeCase {
    const char* label;
    const char* prefix;
    const char* suffix;
    const char* typed;
    const char* barcode;  // null: the scan is not complete
};
// Needs no user files, because the dialog is fed directly and nothing is saved.
class BarcodeScan : public ScreenTest, public ::testing::WithParamInterface<BarcodeCase> {};

TEST_P(BarcodeScan, TheTextBetweenUserPrefixAndTerminatorIsTheBarcode) {
    const BarcodeCase& c = GetParam();
    auto options = std::make_shared<stBarcode>();
    options->enabled = 1;
    // A different prefix for parts is set as well, so the dialog has to go by the user prefix.
    options->partProfilePrefix = "PART";
    options->userPrefix = c.prefix;
    options->suffix = c.suffix;
    CDlgBarcode dialog(options);
    dialog.Create();
    // Characters come in one at a time, as from a scanner that types like a keyboard.
    for (QChar ch : QString(c.typed)) dialog.OnChar(ch);
    // An incomplete scan has no barcode to compare, so the case ends here.
    if (!c.barcode) {
        EXPECT_FALSE(dialog.Complete());
        return;
    }
    ASSERT_TRUE(dialog.Complete());
    EXPECT_EQ(dialog.Collected(), c.barcode);
}

// An empty suffix means that Enter ends the scan: U:1234 and Enter lose the prefix and the Enter,
// which leaves 1234. With both parts longer, USER-x9-- loses five characters in front and two at
// the end, which leaves x9. In the last case U and Enter are two characters, fewer than the prefix
// alone, so the scan must stay incomplete.
INSTANTIATE_TEST_SUITE_P(
    Scans, BarcodeScan,
    ::testing::Values(BarcodeCase{"EnterEnds", "U:", "", "U:1234\r", "1234"},
                      BarcodeCase{"SuffixEnds", "U:", "#", "U:ab#", "ab"},
                      BarcodeCase{"OneCharacterPrefix", "U", "", "U77\r", "77"},
                      BarcodeCase{"LongPrefixAndSuffix", "USER-", "--", "USER-x9--", "x9"},
                      BarcodeCase{"PrefixIgnoresCase", "U:", "", "u:55\r", "55"},
                      BarcodeCase{"NoiseBeforeThePrefixIsSkipped", "U:", "", "zzU:9\r", "9"},
                      BarcodeCase{"ShorterThanPrefixAndTerminator", "USER", "", "U\r", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(UserManager, ABarcodeOf39CharactersIsStoredAnd40AreRefused) {
    ASSERT_TRUE(WriteUserFile(UserFilePath(users, "Scan"), stUserRecord{}));
    auto options = std::make_shared<stBarcode>();
    options->enabled = 1;
    options->userPrefix = "U:";
    // A minimal host document that only hands out the barcode options.
    struct Doc : CCommDocBase {
        std::shared_ptr<stBarcode> b;
        std::shared_ptr<stBarcode> GetBarcode() override { return b; }
    } doc;
    doc.b = options;
    CDlgUserManager m;
    m.m_pHostDoc = &doc;
    Open(m);
    ASSERT_TRUE(m.SelectUser("Scan"));
    // 39 comes first, so the refused 40 meets a user who already has a barcode, and the check
    // after the loop can tell whether that one was kept.
    for (int length : {39, 40}) {
        const QString code(length, QChar('7'));
        OnModalWith(CDlgBarcode::IDC_DELETE, [code](ui::Dialog& d) {
            auto& b = static_cast<CDlgBarcode&>(d);
            for (QChar ch : "U:" + code + "\r") b.OnChar(ch);
            SaveScreen(b, "Settings-Barcode");
            uitest::Click(b, ui::IDOK);
        });
        QString refusal;
        // The box is scripted only for the refused length; for 39 no box opens and the script
        // would be left over.
        if (length == 40) NextBoxAnswers(kBoxOk, &refusal);
        ASSERT_TRUE(uitest::Click(m, CDlgUserManager::IDC_BARCODE));
        if (length == 39) EXPECT_EQ(Read("Scan").m_Record.Barcode(), code.toStdString());
        else EXPECT_EQ(refusal, "Barcode must be less then 40 characters.");
    }
    EXPECT_EQ(Read("Scan").m_Record.Barcode().size(), 39u) << "the refused one changed nothing";
    // The caption follows the stored barcode, which is still there after the refusal.
    EXPECT_EQ(m.GetDlgItemText(CDlgUserManager::IDC_BARCODE), "Change barcode");
}

}  // namespace
