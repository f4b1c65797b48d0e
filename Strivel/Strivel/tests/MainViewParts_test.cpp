// The main view's parts manager, bar code input, removable drive probe, USB
// drive passphrase, language list and remote-unit handlers, on a real
// document whose link goes to a recording logic. Modal windows are replaced
// by the view's prompt hooks, which record what they were asked.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <fstream>

#include "Platform/Socket.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Records/ObjDefault.h"
#include "Platform/Ui/ScreenFit.h"
#include "Strivel/CapStudy/Capability.h"
#include "Strivel/Strivel/Document/RemoteUnits.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Strivel/Strivel/View/BatchBarcodes.h"
#include "Strivel/Strivel/View/LogCurvesWindow.h"
#include "Strivel/Strivel/View/MainViewParts.h"
#include "Strivel/Strivel/View/RemoteUnits.h"
#include "Strivel/Strivel/View/StrivelView.h"

using namespace doctest;
using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Tests the main view at two levels. The rule and datagram tests call free functions with tables
// of input and expected output; the PartsOnView tests send window messages to a view and compare
// the bytes that reach the fake logic, the questions asked and the state left behind. Start() has
// to run first in a PartsOnView test, since it creates and connects the objects and then empties
// the recordings. Answers over a link or from a dialog arrive through the event loop, so tests
// pump events until a condition holds, and act on modal windows from timers or hooks. Hex() writes
// byte strings as two digits and a space per byte, which keeps failures readable.
std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// 02 'e' length, then three fields of a length byte and text.
std::string IdentityReply(const std::string& name, const std::string& address, const std::string& version) {
    // The length of a field is a single byte, so each text has to stay below 256 characters.
    std::string fields;
    for (const std::string* f : {&name, &address, &version}) fields += char(f->size()) + *f;
    // The length counts the four header bytes as well. "Unit", "Address not found" and "7.1" take
    // 5 + 18 + 4 = 27 bytes with their length bytes, so n is 31 and goes out as 00 1F, high byte
    // first.
    const size_t n = 4 + fields.size();
    // The e is written as \x65 because a plain e after \x02 would be read as one more hex digit.
    // The s suffix makes the literal a std::string; without it, adding a char would move a
    // pointer.
    return "\x02\x65"s + char(n >> 8) + char(n & 0xFF) + fields;
}

// Six bytes stand before the names: lead byte, kind, two of length and two of count. "line1.set|"
// has 10 characters, so the length is 16. The count is passed in separately and is not checked
// against the names, which lets a test choose both.
std::string UserLogReply(const std::string& names, uint16_t count) {
    const size_t n = 6 + names.size();
    return "\x02g"s + char(n >> 8) + char(n & 0xFF) + char(count >> 8) + char(count & 0xFF) + names;
}

// Expected commands are serialized by the same record class, so a comparison with them checks the
// sub code, the text and the two values, but not the byte layout of the record itself.
std::string Generic(uint8_t sub, std::string text, int32_t v1 = 0, int32_t v2 = 0) {
    CObjCmdGeneric g(sub);
    g.m_strText1 = std::move(text);
    g.m_Values.value[0] = v1;
    g.m_Values.value[1] = v2;
    return g.Serialized();
}

// ---- tables of the pure rules ----

TEST(MainViewRules, DefaultsListOffersTheFactoryEntryOnlyWhenMissing) {
    // The last row shows that a name which merely contains the factory entry's text counts as the
    // entry being there. When it is added it goes to the front, which moves the listed names down
    // by one; the indices chosen in the view's test rely on that.
    struct Case {
        std::vector<std::string> names;
        QStringList shown;
        bool added;
    };
    const Case cases[] = {
        {{}, {"Vexum Default"}, true},
        {{"lineA", "lineB"}, {"Vexum Default", "lineA", "lineB"}, true},
        {{"lineA", "Vexum Default"}, {"lineA", "Vexum Default"}, false},
        {{"Old Vexum Default copy"}, {"Old Vexum Default copy"}, false},
    };
    for (const Case& c : cases) {
        // Starts with the opposite of the expected value, so a function that leaves the flag
        // unwritten fails.
        bool added = !c.added;
        EXPECT_EQ(mainparts::DefaultsList(c.names, &added), c.shown);
        EXPECT_EQ(added, c.added);
    }
}

TEST(MainViewRules, PartPictureIsTheFirstJpgOrBmpOfThePartsOwnName) {
    struct Case {
        const char* part;
        std::vector<std::string> files;
        const char* picture;
    };
    const Case cases[] = {
        {"A1", {"A1.txt", "A1.JPG"}, "A1.JPG"},
        {"A1", {"A1.bmp", "A1.jpg"}, "A1.bmp"},
        {"A1", {"A10.jpg", "A1.png", "xA1.jpg"}, ""},
        {"A1", {"A1.pp.jpg"}, ""},
        {"A.1", {"A.1.jpg"}, "A.1.jpg"},
        {"../A1", {"../A1.jpg"}, ""},
        {"*", {"x.jpg"}, ""},
        {"", {".jpg"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(mainparts::ChoosePartPicture(c.part, c.files), c.picture);
    }
}

// The fixed first entry is added without looking whether the folder has an English.txt, so English
// can appear twice. The comparison with default.txt respects case, which is why Default stays.
// Files with another extension and one with nothing before .txt are left out.
TEST(MainViewRules, LanguageListStartsWithEnglishAndSkipsOnlyDefaultTxt) {
    EXPECT_EQ(mainparts::LanguageList({"English.txt", "Deutsch.txt", "default.txt", "Default.txt", "notes.md", ".txt"}),
              (QStringList{"English", "English", "Deutsch", "Default"}));
    EXPECT_EQ(mainparts::LanguageList({}), QStringList{"English"});
}

// A single dot inside a name is fine, but not a name made of dots or one starting with two.
// Separators of both kinds, wildcards, a colon, a control character and the bar are refused, and
// so is an empty name.
TEST(MainViewRules, NamesForTheLogicsFilesArePlain) {
    for (const char* good : {"123", "Part A", "line-7_b", "x.y"}) EXPECT_TRUE(mainparts::IsPlainName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "..x", "a*", "a?", "C:x", "a\rb", "a|b"})
        EXPECT_FALSE(mainparts::IsPlainName(bad)) << bad;
}

// An empty suffix means that a carriage return ends the code; with a suffix set, a carriage return
// is an ordinary character of it. Collecting starts on the first letter of the prefix, in either
// case, and the prefix's length is cut off at the end: "PP9" with prefix "PP" gives "9", and a
// lone "P" with prefix "PQR" gives an empty code.
TEST(MainViewRules, BarCodeCollectorKeepsTheWholeCodeBetweenPrefixAndTerminator) {
    struct Case {
        const char* name;
        std::string prefix, suffix, typed;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"one-letter prefix and carriage return", "P", "", "P123\r", {"123"}},
        {"lower-case start matches", "P", "", "p77\r", {"77"}},
        {"two-letter prefix", "PP", "", "PP9\r", {"9"}},
        {"another first letter is ordinary typing", "P", "", "X123\r", {}},
        {"suffix: a carriage return inside is collected", "P", "#", "P1\r2#", {"1\r2"}},
        {"two-character suffix", "P", "##", "P5##", {"5"}},
        {"two codes in a row", "P", "", "P1\rP22\r", {"1", "22"}},
        {"a code shorter than the prefix is empty", "PQR", "", "P\r", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mainparts::CBarcodeCollector collector;
        std::vector<std::string> codes;
        // Feed() returns a value on the character that ends a code, so one string can give
        // several. An empty code is still a value and is stored, unlike the nullopt of an
        // unfinished one.
        for (char ch : c.typed)
            if (auto code = collector.Feed(ch, c.prefix, c.suffix)) codes.push_back(*code);
        EXPECT_EQ(codes, c.codes);
    }
    // A reader that never ends its code does not grow the buffer without end.
    mainparts::CBarcodeCollector collector;
    collector.Feed('P', "P", "#");
    // Twice the limit makes sure that the buffer overflows. The digits that follow the overflow
    // cannot start a new code, because they are not the prefix letter, so the collector must be
    // idle at the end.
    for (size_t i = 0; i < 2 * mainparts::CBarcodeCollector::kMaxBuffer; ++i) collector.Feed('1', "P", "#");
    EXPECT_FALSE(collector.Collecting());
}

// Two real folders stand in for drives. The first has an UpdateFiles folder and the second a
// StrivelAdv folder with SetupExpert.dll, so the two result flags tell which of them was looked
// at.
TEST(MainViewRules, DriveProbeLogsInOnceAndOutOnceAndAsksForLockedDrivesOncePerAppearance) {
    testsupport::TempFolder a{"probe-a"}, b{"probe-b"};
    fs::create_directories(a.Path() / "UpdateFiles");
    fs::create_directories(b.Path() / "StrivelAdv");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the first probe.
    std::ofstream(b.Path() / "StrivelAdv" / "SetupExpert.dll") << "x";
    using Login = mainparts::ProbeResult::Login;
    // One path is given without a slash at its end and one with it. Both must come back with
    // exactly one.
    const mainparts::DriveEntry readyA{a.Path().string(), true}, readyB{b.Path().string() + "/", true};
    const mainparts::DriveEntry locked{"/dev/sdz1", false};
    struct Step {
        const char* name;
        std::vector<mainparts::DriveEntry> drives;
        bool encrypted;
        bool found;
        std::string path;
        Login login;
        bool updates, setup, askList;
    };
    const std::string pathA = a.Path().string() + "/", pathB = b.Path().string() + "/";
    // With two drives the second folder is listed first, so its path is reported, but there is no
    // new login because a drive was already present in the step before. The locked drive is asked
    // about again only after a step without it, and the last row shows that the encrypted flag
    // switches this question off.
    const Step steps[] = {
        {"no drive", {}, true, false, "", Login::None, false, false, false},
        {"drive A: its user logs in", {readyA}, true, true, pathA, Login::In, true, false, false},
        {"drive A again: nothing new", {readyA}, true, true, pathA, Login::None, true, false, false},
        {"two drives: the first listed counts", {readyB, readyA}, true, true, pathB, Login::None, false, true, false},
        {"pulled: logged out once", {}, true, false, "", Login::Out, false, false, false},
        {"still none: nothing", {}, true, false, "", Login::None, false, false, false},
        {"locked drive: the list is asked for", {locked}, true, false, "", Login::None, false, false, true},
        {"still locked: not again", {locked}, true, false, "", Login::None, false, false, false},
        {"removed", {}, true, false, "", Login::None, false, false, false},
        {"locked again: asked again", {locked}, true, false, "", Login::None, false, false, true},
        {"without encrypted drives a locked drive is ignored", {locked}, false, false, "", Login::None, false, false, false},
    };
    // One state runs through the steps, and it is how the probe knows what is new. A row's result
    // therefore depends on the rows above it, so a step cannot be moved or inserted without
    // checking those after it.
    mainparts::ProbeState state;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const mainparts::ProbeResult r = mainparts::ProbeDrives(s.drives, s.encrypted, state);
        EXPECT_EQ(r.found, s.found);
        EXPECT_EQ(r.drivePath, s.path);
        EXPECT_EQ(r.login, s.login);
        EXPECT_EQ(r.updatesFound, s.updates);
        EXPECT_EQ(r.setupExpertFound, s.setup);
        EXPECT_EQ(r.askDriveList, s.askList);
    }
}

// The length has to match exactly, and a length of 0 accepts just the empty code. Class 1 takes
// digits, 2 letters and digits, 3 letters; class 4 takes any of the characters tried here, and so
// does the undefined 9.
TEST(MainViewRules, BatchItemCodesMustHaveTheirLengthAndCharacterClass) {
    struct Case {
        const char* code;
        uint8_t length, charClass;
        bool accepted;
    };
    const Case cases[] = {
        {"123456", 6, 1, true},  {"12345", 6, 1, false}, {"12a456", 6, 1, false}, {"AB12cd", 6, 2, true},
        {"AB-2cd", 6, 2, false}, {"abcXYZ", 6, 3, true}, {"abc1YZ", 6, 3, false}, {"a-1 #!", 6, 4, true},
        {"a-1 #!", 6, 9, true},  {"", 0, 1, true},       {"1", 0, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(batchcodes::AcceptsCode(c.code, c.length, c.charClass), c.accepted)
            << c.code << " class " << int(c.charClass);
    // Kinds 1 and 4 have fixed names and ignore the text given, kind 100 shows that text, and an
    // unlisted kind falls back to "Unknown".
    EXPECT_EQ(batchcodes::ItemName(1, "x"), "Terminal");
    EXPECT_EQ(batchcodes::ItemName(4, "x"), "Die");
    EXPECT_EQ(batchcodes::ItemName(100, "Ferrule"), "Ferrule");
    EXPECT_EQ(batchcodes::ItemName(200, "x"), "Unknown");
}

// Runs the real dialog with two required items: six digits, then two letters under a name of its
// own. The codes are collected in the shared data record, and the parent window is told once when
// both are there.
TEST(BatchDialog, ScansFillTheRequiredItemsThenTheDialogClosesWithTheirCodes) {
    App();
    auto options = std::make_shared<CObjConfigPartProfileOptions>(1);
    options->m_Block.enableBits = 0b00011;  // items 0 and 1 required
    options->m_Block.charClass[0] = 1;
    options->m_Block.charCount[0] = 6;
    options->m_Block.componentKind[0] = 1;
    options->m_Block.charClass[1] = 3;
    options->m_Block.charCount[1] = 2;
    options->m_Block.componentKind[1] = 100;
    options->m_strText[1] = "Ferrule";
    auto data = std::make_shared<CObjConfigPartProfileData>(1);
    // Item 4 is not required, so this text must be gone afterwards: the dialog clears old codes of
    // items it does not ask for.
    data->m_strText[4] = "old";
    RecordingWindow parentSink;
    QWidget parent;
    // Catches the dialog's closing message on the parent, so that its parameters can be compared
    // after DoModal() has returned.
    ui::MessageMap::Of(&parent).On(UM_BATCH_BARCODES_DONE, [&](ui::Message& m) -> ui::LRESULT {
        parentSink.messages.push_back({m.id, m.wParam, m.lParam, {}});
        return 0;
    });
    CDlgBatchBarcode dialog(&parent);
    dialog.Setup(options, data, true);
    int result = -1;
    // DoModal() blocks until the dialog closes. The timer's body runs inside its event loop and
    // does the scanning from there.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.GetDlgItemText(CDlgBatchBarcode::IDC_CHANNEL), "Channel 2");
        EXPECT_EQ(dialog.GetDlgItemText(CDlgBatchBarcode::IDC_PROMPT_FIRST), "Please scan Terminal");
        // A reader's scans: wrong length, a letter in a digits item, then a good one.
        for (const char* scan : {"12345", "12a456", "123456"}) {
            // Keys go in one at a time as from a reader, and Return ends the scan. The two refused
            // codes must leave nothing behind, or the third would be joined to them and have the
            // wrong length.
            QTest::keyClicks(&dialog, scan);
            QTest::keyClick(&dialog, Qt::Key_Return);
        }
        EXPECT_EQ(dialog.CurrentItem(), 1);
        EXPECT_EQ(dialog.GetDlgItemText(CDlgBatchBarcode::IDC_PROMPT_FIRST), "Please scan Terminal - 123456");
        EXPECT_EQ(dialog.GetDlgItemText(CDlgBatchBarcode::IDC_PROMPT_FIRST + 1), "Please scan Ferrule");
        // The keyboard button with nothing scanned opens the keyboard.
        dialog.m_fnKeyboard = [](const QString& prompt, QString* value) {
            EXPECT_EQ(prompt, "Enter barcode for Ferrule");
            *value = "ab";
            return true;
        };
        // "ab" meets the item's two letters. It is the last required item, so accepting it closes
        // the dialog, which lets DoModal() return.
        dialog.OnCommand(CDlgBatchBarcode::IDC_KEYBOARD);
    });
    result = dialog.DoModal();
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(data->m_strText, (std::array<std::string, 5>{"123456", "ab", "", "", ""}));
    ASSERT_EQ(parentSink.messages.size(), 1u);
    // The message carries its own id in wParam and the group's index from 0 in lParam. Here that
    // is 1, the index the two records were made with and the one shown as "Channel 2".
    EXPECT_EQ(parentSink.messages[0].w, ui::WPARAM(UM_BATCH_BARCODES_DONE));
    EXPECT_EQ(parentSink.messages[0].l, 1);
}

TEST(RemoteDatagrams, RequestsAndRepliesOfTheDiscovery) {
    EXPECT_EQ(Hex(remoteunits::DiscoveryRequest()), "02 01 00 ");
    EXPECT_EQ(Hex(remoteunits::LogListRequest(0)), "02 03 01 00 ");
    EXPECT_EQ(Hex(remoteunits::LogListRequest(1)), "02 03 01 01 ");

    // extraLength makes the stated length larger than the datagram, which a parser has to notice
    // before it reads the fields.
    auto identity = [](std::string fields, int extraLength = 0) {
        const size_t n = 4 + fields.size() + size_t(extraLength);
        return "\x02\x65"s + char(n >> 8) + char(n & 0xFF) + fields;
    };
    struct IdCase {
        const char* name;
        std::string datagram;
        bool ok;
        std::string unit, address, version;
    };
    // The literals are split after a hex escape because the digits that follow would otherwise be
    // taken as part of it. The row with the empty name needs the s suffix: it starts with a zero
    // byte, at which a plain C string would end.
    const IdCase ids[] = {
        {"three fields", identity("\x04Line\x08" "10.0.0.7\x03" "7.1"), true, "Line", "10.0.0.7", "7.1"},
        {"empty name", identity("\x00\x08" "10.0.0.7\x03" "7.1"s), true, "", "10.0.0.7", "7.1"},
        {"length beyond the datagram", identity("\x04Line\x08" "10.0.0.7\x03" "7.1", 1), false, "", "", ""},
        {"a field past the length", identity("\x04Line\x08" "10.0.0.7\x09" "7.1"), false, "", "", ""},
        {"too short", "\x02\x65\x00"s, false, "", "", ""},
        {"another lead byte", "\x03" + identity("\x01x\x01y\x01z").substr(1), false, "", "", ""},
    };
    for (const IdCase& c : ids) {
        SCOPED_TRACE(c.name);
        const auto id = remoteunits::ParseIdentityReply(c.datagram);
        ASSERT_EQ(id.has_value(), c.ok);
        // A refused datagram has no fields to compare, and reading them would dereference an empty
        // optional.
        if (!id) continue;
        EXPECT_EQ(id->name, c.unit);
        EXPECT_EQ(id->address, c.address);
        EXPECT_EQ(id->version, c.version);
    }

    // The count is fixed at 2 whatever names are passed, and the s suffix keeps its leading zero
    // byte in the string.
    auto list = [](char kind, std::string names, int extraLength = 0) {
        const size_t n = 6 + names.size() + size_t(extraLength);
        return "\x02"s + kind + char(n >> 8) + char(n & 0xFF) + "\x00\x02"s + names;
    };
    struct ListCase {
        const char* name;
        std::string datagram;
        bool ok, user;
        std::vector<std::string> names;
    };
    // The names come from the text split at the bars and not from the count: a reply that counts 2
    // but holds no text gives an empty list. Kind g marks the user's sets and f the others; a
    // different kind is refused.
    const ListCase lists[] = {
        {"two user sets", list('g', "a.set|b.sez"), true, true, {"a.set", "b.sez"}},
        {"a last bar adds no empty name", list('f', "a.set|b.sez|"), true, false, {"a.set", "b.sez"}},
        {"a count but no names", list('g', ""), true, true, {}},
        {"length beyond the datagram", list('g', "a.set", 3), false, true, {}},
        {"another kind", list('h', "a.set"), false, true, {}},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.name);
        const auto l = remoteunits::ParseLogListReply(c.datagram);
        ASSERT_EQ(l.has_value(), c.ok);
        if (!l) continue;
        EXPECT_EQ(l->user, c.user);
        EXPECT_EQ(l->names, c.names);
    }

    // A name is accepted unchanged or not at all. It needs something before the extension, one of
    // the known extensions in either case, and no separator, colon or double dot, since a file is
    // to be created under it in the receive folder.
    for (const char* good : {"line1.sez", "2024-05-01.set", "a-0001.SAV"})
        EXPECT_EQ(remoteunits::ReceivedFileName(good), std::optional<std::string>(good)) << good;
    for (const char* bad : {"../x.sez", "/etc/x.set", "a\\b.set", "x.exe", "x", ".set", "a..b.set", "C:x.set"})
        EXPECT_FALSE(remoteunits::ReceivedFileName(bad)) << bad;
}

// ---- on a document and a recording logic ----

class PartsOnView : public ::testing::Test {
protected:
    // Builds the setting in the order its parts need it: user and settings files first, then the
    // fake logic, then the document and the view, and last the prompt hooks. defaultRights are the
    // rights of the default user, who counts while nobody is logged in; with the standard 0,
    // commands that need a right are refused until LogIn().
    void Start(uint32_t defaultRights = 0) {
        App();
        fs::create_directories(folders.Data() / "Users");
        ASSERT_TRUE(WriteUserFile(folders.Data() / "Users" / "default.svu", UserWith("", defaultRights)));
        ASSERT_TRUE(WriteUserFile(folders.Data() / "Users" / "Learner.svu", UserWith("1111", PERM_LEARN | PERM_LOAD_PART)));
        std::ofstream(folders.Data() / "StrivelServer.svs", std::ios::binary) << "UnitMode,1\r\n";
        logic = FakeLogic::Local();
        doc = std::make_unique<CCommDoc>(OperatorOptionsIn(folders.Data()));
        view = std::make_unique<CStrivelView>();
        view->SetMainWindow(&frame);
        view->resize(800, 430);
        // An empty hook, so that a message box of the view cannot stop the test in a modal loop.
        view->m_fnMessageBox = [](const QString&, const QString&) {};
        doc->SetMainWindow(&frame);
        doc->AddView(view.get());
        ASSERT_TRUE(doc->OnNewDocument());
        ASSERT_TRUE(view->OnInitialUpdate(doc.get()));
        DriveProbeOf(view.get())->Stop();  // the tests probe by hand
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
        // Hands the device record straight to the document instead of sending it over the link, so
        // it is in place when the tests begin.
        doc->OnReceive(DeviceRecord(1), 0, 0);
        MainViewPrompts& p = PromptsOf(view.get());
        // Records the question together with the offered items, then answers with the item at
        // index choice. An index outside the list, such as -1, stands for the user cancelling.
        p.list = [this](const QString& first, const QString& second, const QStringList& items) -> std::optional<QString> {
            asked.push_back((first + " / " + second + " / " + items.join(",")).toStdString());
            if (choice < 0 || choice >= items.size()) return std::nullopt;
            return items[choice];
        };
        p.box = [this](const QString& caption, const QString& text, int) {
            asked.push_back((caption + ": " + text).toStdString());
            return boxAnswer;
        };
        p.message = [this](const QString& text, int) {
            asked.push_back(text.toStdString());
            return 1;
        };
        // Notes whether the entry was to be masked. Without a typed text it returns false and
        // leaves the value alone, like a cancelled keyboard; an empty typed text is a confirmed
        // entry.
        p.keyboard = [this](const QString&, const QString& prompt, QString* value, bool password) {
            asked.push_back(prompt.toStdString() + (password ? " (masked)" : ""));
            if (!typed) return false;
            *value = QString::fromStdString(*typed);
            return true;
        };
        // Start-up has already sent commands and frame messages. Dropping both here lets a test
        // compare complete lists that hold its own traffic alone.
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        frame.messages.clear();
    }
    // Stops the view's activity before the document closes, then destroys the view ahead of the
    // document it was attached to, and the logic last, since the document is connected to it. The
    // null checks are needed because an ASSERT that fails in Start() leaves it early, with some
    // members not yet made.
    void TearDown() override {
        if (view) view->StopActivity();
        if (doc) doc->OnCloseDocument();
        view.reset();
        doc.reset();
        logic.reset();
    }
    // Waits until at least n commands are there and then pumps for another 30 ms, so that a
    // surplus command lands in the list too and fails the caller's comparison. Nothing is cleared,
    // so a later call also returns the earlier commands unless the test has emptied the recording
    // in between.
    std::vector<std::string> Sent(size_t n) {
        PumpUntil([&] { return logic->Received().size() >= n; }, n ? testsupport::kEventLimit : 200ms);
        Pump(30ms);
        return logic->Received();
    }
    // Learner has the rights to learn and to load parts, and the passcode is the one Start() wrote
    // into the user file.
    void LogIn() { ASSERT_EQ(doc->LoginUser("Learner", "1111", 0), 1); }

    testsupport::IsolatedFolders folders;
    RecordingWindow frame;
    std::unique_ptr<FakeLogic> logic;
    std::unique_ptr<CCommDoc> doc;
    std::unique_ptr<CStrivelView> view;
    std::vector<std::string> asked;
    // The index of the item that the list prompt picks; a test sets -1 to cancel.
    int choice = 0;
    int boxAnswer = 1;
    // No value means that the keyboard prompt is cancelled, which differs from an empty text.
    std::optional<std::string> typed;
};

// Plays a table of user actions against one view and compares the exact commands sent for each. An
// empty list is a claim as well: the action must send nothing.
TEST_F(PartsOnView, PartsManagerDefaultsAndProfileSavesSendWhatTheLogicExpects) {
    Start();
    LogIn();
    auto device = std::make_shared<CObjConfigDevice>();
    device->Reset();
    doc->m_Config.m_spConfigDevice = device;
    auto names = [](std::vector<std::string> n) { return std::make_unique<NamesPayload>(std::move(n)); };
    // Records are put at index 1 alone, which is group 2. Index 0 stays without one for the row
    // that expects silence.
    auto batchData = std::make_shared<CObjConfigPartProfileData>(1);
    batchData->m_strText[0] = "123456";
    doc->m_Config.m_spPartProfileData[1] = batchData;
    auto batchOptions = std::make_shared<CObjConfigPartProfileOptions>(1);
    batchOptions->m_Block.enableBits = 1;
    doc->m_Config.m_spPartProfileOptions[1] = batchOptions;
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> sent;
    };
    // choice counts in the list as shown, not as the logic sent it. With just "lineA" listed the
    // factory entry is put in front, so index 1 is "lineA". Index 0 of an empty list is that added
    // entry and sends the factory record without a name, while the same entry listed by the logic
    // is restored by name. For a part save, option 100 picks the command without curves and option
    // 3 the ordinary one, and both carry the option as their first value.
    const Case cases[] = {
        {"the part list request", [&] { ui::SendMessage(view.get(), UM_REQUEST_PART_LIST); }, {"\x15\x32"s}},
        {"a part chosen in the parts manager",
         [&] { choice = 1, ui::SendMessage(view.get(), UM_OPEN_PARTS_MANAGER, 0, 0, names({"A", "B"})); },
         {Generic(GEN_PART_LOAD, "B", 1)}},
        {"the parts manager cancelled",
         [&] { choice = -1, ui::SendMessage(view.get(), UM_OPEN_PARTS_MANAGER, 0, 0, names({"A"})); }, {}},
        {"an empty defaults list: the factory defaults",
         [&] { choice = 0, ui::SendMessage(view.get(), UM_LOAD_DEFAULT, 0, 0, names({})); },
         {CObjDefault(0, 254, nullptr, 0).Serialized()}},
        {"the factory entry the logic listed is restored by name",
         [&] { choice = 1, ui::SendMessage(view.get(), UM_LOAD_DEFAULT, 0, 0, names({"x", "Vexum Default"})); },
         {Generic(GEN_DEFAULTS_RESTORE, "Vexum Default")}},
        {"an added factory entry beside others, one of them chosen",
         [&] { choice = 1, ui::SendMessage(view.get(), UM_LOAD_DEFAULT, 0, 0, names({"lineA"})); },
         {Generic(GEN_DEFAULTS_RESTORE, "lineA")}},
        {"a default saved by name",
         [&] { typed = "night", ui::SendMessage(view.get(), UM_SAVE_DEFAULT); },
         {CObjDefault(0, 250, reinterpret_cast<const uint8_t*>("night"), 5).Serialized()}},
        {"a default name the record cannot hold",
         [&] { typed = std::string(61, 'n'), ui::SendMessage(view.get(), UM_SAVE_DEFAULT); }, {}},
        {"a default name with a separator", [&] { typed = "../x", ui::SendMessage(view.get(), UM_SAVE_DEFAULT); }, {}},
        {"a part saved without curves",
         [&] { ui::SendMessage(view.get(), UM_PART_PROFILE_COMMAND, 0, 100, std::make_unique<TextPayload>("P7")); },
         {Generic(GEN_PART_SAVE_NO_CURVES, "P7", 100)}},
        {"a part saved with option 3",
         [&] { ui::SendMessage(view.get(), UM_PART_PROFILE_COMMAND, 0, 3, std::make_unique<TextPayload>("P7")); },
         {Generic(GEN_PART_SAVE, "P7", 3)}},
        {"a part name that leaves the folder",
         [&] { ui::SendMessage(view.get(), UM_PART_PROFILE_COMMAND, 0, 3, std::make_unique<TextPayload>("../P7")); },
         {}},
        {"the I/O list request", [&] { ui::SendMessage(view.get(), UM_REQUEST_PART_OR_IO_LIST, 1); }, {"\x15\x34"s}},
        {"the defaults list request", [&] { ui::SendMessage(view.get(), UM_REQUEST_DEFAULTS_LIST); }, {"\x15\x33"s}},
        {"the batch bar codes of group 2 after the dialog",
         [&] { ui::SendMessage(view.get(), UM_BATCH_BARCODES_DONE, UM_BATCH_BARCODES_DONE, 1); },
         {batchData->Serialized()}},
        {"a group without its record sends nothing",
         [&] { ui::SendMessage(view.get(), UM_BATCH_BARCODES_DONE, UM_BATCH_BARCODES_DONE, 0); }, {}},
        {"the batch options of group 2",
         [&] { ui::SendMessage(view.get(), UM_CONFIG_CHANGED_BATCH_OPTIONS, UM_CONFIG_CHANGED_BATCH_OPTIONS, 1); },
         {batchOptions->Serialized()}},
    };
    // The rows share the document, the device record and the prompt answers, so what one row sets
    // stays in force for those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        c.act();
        // Both sides are turned into hex before comparing, because the records contain bytes that
        // cannot be printed.
        std::vector<std::string> hex;
        for (const std::string& s : Sent(c.sent.size())) hex.push_back(Hex(s));
        std::vector<std::string> want;
        for (const std::string& s : c.sent) want.push_back(Hex(s));
        EXPECT_EQ(hex, want);
    }
    // Checks real bytes once, as the rows above take their expected record from the same class.
    // Four bytes at three characters each make the 12; the last, FE, is 254.
    EXPECT_EQ(Hex(CObjDefault(0, 254, nullptr, 0).Serialized()).substr(0, 12), "5A FF 3D FE ");
    // Option 100 left item 33 as option 3 set it.
    EXPECT_EQ(device->GetByte(33), 3);
    EXPECT_EQ(doc->m_bPartsListRequest, 1);
}

// The default user gets the right to load parts but not to learn. The first request must therefore
// end in the prompt, with nothing sent.
TEST_F(PartsOnView, PartListNeedsTheLoadPartAndLearnRights) {
    Start(PERM_LOAD_PART);
    ui::SendMessage(view.get(), UM_REQUEST_PART_LIST);
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_EQ(asked, std::vector<std::string>{"This feature requires Learn permission"});
    // With bit 2 of item 33 the learn right is not needed.
    auto device = std::make_shared<CObjConfigDevice>();
    device->Reset();
    // 4 is 1 << 2, so bit 2 is the only one set in this item.
    device->SetByte(33, 4);
    doc->m_Config.m_spConfigDevice = device;
    ui::SendMessage(view.get(), UM_REQUEST_PART_LIST);
    EXPECT_EQ(Sent(1), std::vector<std::string>{"\x15\x32"s});
}

// The text file of the same name is there to be passed over, and the picture's upper-case
// extension must come through in the path unchanged.
TEST_F(PartsOnView, PartPictureFollowsThePartText) {
    Start();
    fs::create_directories(folders.Data() / "PartManager");
    std::ofstream(folders.Data() / "PartManager" / "A1.txt") << "x";
    std::ofstream(folders.Data() / "PartManager" / "A1.JPG") << "x";
    std::vector<std::string> shown;
    PromptsOf(view.get()).image = [&](const QString& path) { shown.push_back(path.toStdString()); };
    ui::SendMessage(view.get(), UM_SET_PART_TEXT, 0, 1, std::make_unique<TextPayload>("A1"));
    EXPECT_EQ(view->PartText(), "A1");
    EXPECT_EQ(view->PartPicture(), (folders.Data() / "PartManager" / "A1.JPG").string());
    EXPECT_EQ(shown, std::vector<std::string>{view->PartPicture()});
    // No file in the folder belongs to B2, so the stored path is emptied and the image hook is not
    // called a second time.
    ui::SendMessage(view.get(), UM_SET_PART_TEXT, 0, 0, std::make_unique<TextPayload>("B2"));
    EXPECT_EQ(view->PartPicture(), "");
    EXPECT_EQ(shown.size(), 1u);
}

// Types codes into the view key by key, as a reader would. "X55" does not start with the prefix
// and must cause neither a command nor a question, which is why exactly one question is recorded
// before the login.
TEST_F(PartsOnView, ScannedPartCodeIsLoadedOnlyWithTheLearnRight) {
    Start();
    auto barcode = std::make_shared<stBarcode>();
    barcode->enabled = 1;
    barcode->partProfilePrefix = "P";
    doc->SetBarcode(barcode);
    // The view is shown and given the focus before keys are typed into it.
    view->show();
    view->setFocus();
    QTest::keyClicks(view.get(), "X55");
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClicks(view.get(), "P123");
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(Sent(0).empty()) << "without the learn right nothing goes to the logic";
    EXPECT_EQ(asked, std::vector<std::string>{"This feature requires Learn permission"});
    LogIn();
    QTest::keyClicks(view.get(), "P123");
    QTest::keyClick(view.get(), Qt::Key_Return);
    // The prefix is gone from the name. A scanned part is told from one chosen in the parts
    // manager by the values: 0 and 1 here, 1 and 0 there.
    EXPECT_EQ(Sent(1), std::vector<std::string>{Generic(GEN_PART_LOAD, "123", 0, 1)});
}

TEST_F(PartsOnView, DrivePassphraseGoesToTheOwnLogicOnlyAndIsNotKept) {
    Start();
    // A remote unit mirrored: ordinary commands go to it as well.
    auto remote = FakeLogic::Tcp();
    // Points the command link at the fake unit's own port, so the mirrored connection ends in this
    // test.
    CRemoteUnits::Options o;
    o.commandPort = remote->Port();
    doc->RemoteUnits().SetOptions(o);
    ASSERT_TRUE(doc->RemoteUnits().ConnectRemoteUnitMirrored("127.0.0.1"));
    ASSERT_TRUE(remote->WaitClient());
    ASSERT_TRUE(PumpUntil([&] { return remote->Received().size() == 1; }));  // REMOTE_LISTEN
    remote->ClearReceived();
    // Both recordings are emptied once the connection is up, so whatever the remote side receives
    // from here on was sent because of the passphrase.
    logic->ClearReceived();

    typed = "open sesame";
    ui::SendMessage(view.get(), UM_USB_DRIVE_PASSWORD);
    EXPECT_EQ(Sent(1), std::vector<std::string>{Generic(GEN_DRIVE_UNLOCK, "open sesame")});
    // A copy sent to the other unit would take a moment to arrive; the wait gives it time before
    // the recording is checked for silence.
    Pump(100ms);
    EXPECT_TRUE(remote->Received().empty()) << "the passphrase reached the mirrored unit";
    EXPECT_EQ(asked, std::vector<std::string>{"Enter password for USB Drive (masked)"});

    struct Case {
        const char* name;
        unsigned message;
        std::optional<std::string> typed;
        int boxAnswer;
        size_t sent;
    };
    // boxAnswer matters for the retry message, which asks first: 1 goes on to the keyboard and 0
    // ends it. The first message goes straight to the keyboard, where a missing text means
    // cancelled.
    const Case cases[] = {
        {"keyboard cancelled", UM_USB_DRIVE_PASSWORD, std::nullopt, 1, 0},
        {"empty passphrase is sent like any other", UM_USB_DRIVE_PASSWORD, "", 1, 1},
        {"retry answered yes", UM_USB_DRIVE_PASSWORD_RETRY, "again", 1, 1},
        {"retry answered with the second button", UM_USB_DRIVE_PASSWORD_RETRY, "again", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        typed = c.typed;
        boxAnswer = c.boxAnswer;
        ui::SendMessage(view.get(), c.message);
        EXPECT_EQ(Sent(c.sent).size(), c.sent);
    }
    // The fake unit is a local and is destroyed before the fixture's document, so the link to it
    // is closed while both ends still exist.
    doc->RemoteUnits().DisconnectRemoteUnit();
}

// Lets the probe run on its own timer against a folder that plays the drive, switched in and out
// by a flag. The user file on the drive names the person who is logged in, without a passcode
// being typed.
TEST_F(PartsOnView, DriveWithAUserFileLogsItsHolderInAndPullingItLogsOutOnce) {
    Start();
    testsupport::TempFolder drive{"drive"};
    fs::create_directories(drive.Path() / "Users");
    ASSERT_TRUE(WriteUserFile(drive.Path() / "Users" / "Learner.svu", UserWith("1111", PERM_LEARN)));
    CDriveProbe* probe = DriveProbeOf(view.get());
    ASSERT_TRUE(probe);
    // Atomics, because the hook may run on another thread than the one that changes the flag and
    // reads the counters.
    std::atomic<bool> inserted{true};
    std::atomic<int> inside{0}, overlap{0};
    probe->m_fnDrives = [&] {
        // fetch_add returns the count from before, so anything but 0 means that another look is
        // still inside the hook.
        if (inside.fetch_add(1) != 0) ++overlap;
        std::this_thread::sleep_for(30ms);  // a slow drive: the next period comes while this look runs
        --inside;
        return inserted ? std::vector<mainparts::DriveEntry>{{drive.Path().string(), true}}
                        : std::vector<mainparts::DriveEntry>{};
    };
    probe->Start(10);
    ASSERT_TRUE(PumpUntil([&] { return doc->IsLoggedIn(); }));
    EXPECT_EQ(doc->LoggedUser().m_strName, "Learner");
    // The folder was given without a slash at its end; the document keeps the path with one.
    EXPECT_EQ(doc->GetDrivePath(), drive.Path().string() + "/");
    inserted = false;
    ASSERT_TRUE(PumpUntil([&] { return !doc->IsLoggedIn(); }));
    const int probes = probe->Probes();
    // Five more looks at the missing drive give a repeated logout the chance to happen, so the
    // count of two messages below means something.
    ASSERT_TRUE(PumpUntil([&] { return probe->Probes() >= probes + 5; }));
    // Stopped before the counts are compared, and before the locals that the hook holds by
    // reference go out of scope.
    probe->Stop();
    Pump(30ms);
    EXPECT_EQ(frame.Count(UM_REFRESH_STATUS_BAR), 2) << "one for the login, one for the logout";
    EXPECT_EQ(doc->GetDrivePath(), "");
    EXPECT_EQ(overlap.load(), 0) << "two looks at the drives ran at once";
}

// The view's remote handlers against a unit played by the test: its
// discovery answers on a UDP socket and its remote endpoint on TCP.
TEST_F(PartsOnView, RemoteUnitIsFoundListedAndItsFileReceivedInsideTheFolder) {
    Start();
    // Port 0 lets the system choose a free port, which LocalPort() then passes on to the discovery
    // options.
    platform::Socket unit = platform::UdpBind(0, "127.0.0.1");
    ASSERT_TRUE(unit);
    auto endpoint = FakeLogic::Tcp();
    CRemoteUnits::Options o;
    // The broadcast is turned to the loopback address, so the search reaches the socket above and
    // does not go out to the network.
    o.broadcastAddress = "127.0.0.1";
    o.discoveryPort = platform::LocalPort(unit);
    o.bindPort = 0;
    o.commandPort = endpoint->Port();
    doc->RemoteUnits().SetOptions(o);
    testsupport::TempFolder received{"received"};
    CRemoteUnitHandlers* handlers = RemoteUnitHandlersOf(view.get());
    ASSERT_TRUE(handlers);
    // Received files go into a temporary folder whose parent can be checked for strays afterwards.
    handlers->m_strReceiveFolder = received.Path().string();

    // Waits for one request of the station. Reading takes 1 ms at a time inside PumpUntil(),
    // because the station's side needs the event loop to keep running in this thread. After 3 s
    // without a datagram the result is empty, and the caller's comparison fails.
    auto datagram = [&](platform::Endpoint* from) {
        char buffer[64];
        std::string got;
        PumpUntil([&] {
            const platform::IoResult r = platform::RecvFrom(unit, buffer, sizeof buffer, from, 1ms);
            if (r.bytes > 0) got.assign(buffer, size_t(r.bytes));
            return !got.empty();
        }, 3s);
        return got;
    };
    auto reply = [&](const std::string& d, const platform::Endpoint& to) { platform::SendTo(unit, d.data(), d.size(), to); };
    // An ASSERT inside the dialog hook leaves the hook and not the test. The entry pushed on its
    // last line shows that the whole sequence was played.
    std::vector<std::string> steps;
    // Runs in place of the modal dialog, so everything in it happens while the view considers the
    // dialog open and its data is alive. The order is that of a user: find units, choose one, list
    // its files, fetch them.
    handlers->m_fnRunDialog = [&](CDlgRemoteLogStore& dialog) {
        std::shared_ptr<stRemoteLogData> data = dialog.m_spData;
        ASSERT_TRUE(data);
        platform::Endpoint station;
        EXPECT_EQ(Hex(datagram(&station)), "02 01 00 ");
        // The unit has no address of its own to tell: the station takes the one it answered from.
        reply(IdentityReply("Unit", "Address not found", "7.1"), station);
        ASSERT_TRUE(PumpUntil([&] { return data->m_Units.size() == 1; }));
        EXPECT_EQ(data->m_Units[0]->m_strAddress, "127.0.0.1");
        EXPECT_EQ(data->m_Units[0]->m_strName, "Unit");
        // A new search empties the list at once, before any answer, so that a unit which has gone
        // does not stay in it.
        ui::SendMessage(view.get(), UM_DISCOVER_UNITS);
        EXPECT_TRUE(data->m_Units.empty());
        EXPECT_EQ(Hex(datagram(nullptr)), "02 01 00 ");
        reply(IdentityReply("Unit", "Address not found", "7.1"), station);
        ASSERT_TRUE(PumpUntil([&] { return data->m_Units.size() == 1; }));
        ui::SendMessage(view.get(), UM_SELECT_UNIT, 0);
        EXPECT_EQ(Hex(datagram(nullptr)), "02 03 01 01 ");
        ui::SendMessage(view.get(), UM_SELECT_UNIT, 5);  // beyond the list: nothing
        // Asks with the last byte 0 where choosing a unit asked with 1. That the next datagram is
        // this one also shows that the index beyond the list sent nothing.
        ui::SendMessage(view.get(), UM_REMOTE_UNIT_FOUND, 0, 0, std::make_unique<RemoteAddressPayload>("127.0.0.1"));
        EXPECT_EQ(Hex(datagram(nullptr)), "02 03 01 00 ");
        // The bar after the name must not add an empty second entry.
        reply(UserLogReply("line1.set|", 1), station);
        ASSERT_TRUE(PumpUntil([&] { return data->m_UserLogs.size() == 1; }));
        EXPECT_EQ(data->m_UserLogs[0], "line1.set");

        auto request = std::make_unique<RemoteLogRequest>();
        request->m_strAddress = "127.0.0.1";
        request->m_strFileName = "line1.set";
        // The number of files expected decides when the connection ends: it has to stay open after
        // the first and close after the second.
        request->m_nFileCount = 2;
        ui::SendMessage(view.get(), UM_CONNECT_UNIT, 0, 0, std::move(request));
        ASSERT_TRUE(endpoint->WaitClient());
        ASSERT_TRUE(PumpUntil([&] { return endpoint->Received().size() == 1; }));
        // Rebuilds a command from the raw bytes, so the fields are compared and not the encoding.
        // The file name reaches the unit with a bar after it.
        const auto ask = DecodeRemote(*MakeCommand(endpoint->Received()[0]));
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->subCode, REMOTE_SEND_LOG_MANUAL);
        EXPECT_EQ(ask->name, "line1.set|");

        // The flags decide where the text goes: into the name if kFlagName is set, otherwise into
        // the data. A call must therefore pass flags that fit its kind of text.
        auto send = [&](uint8_t sub, uint8_t flags, std::string text, int32_t value = 0) {
            CCmdRemote r(sub, flags);
            (flags & CCmdRemote::kFlagName ? r.m_strName : r.m_strData) = std::move(text);
            r.m_nValue = value;
            ASSERT_TRUE(endpoint->Send(r));
        };
        // The file arrives in two pieces, 102400 and 4 bytes, so its size shows that the pieces
        // were appended and that the text sent before the start was left out.
        const std::string piece1(102400, 'a'), piece2 = "tail";
        send(REMOTE_LOG_DATA, 1, "before any start");  // dropped
        send(REMOTE_LOG_START, 6, "line1.sez", 2);
        send(REMOTE_LOG_DATA, 1, piece1);
        send(REMOTE_LOG_DATA, 1, piece2);
        send(REMOTE_LOG_END, 2, "line1.sez");
        // Waits until the first file is counted, so that the next steps are judged from a known
        // state.
        ASSERT_TRUE(PumpUntil([&] { return doc->RemoteUnits().PendingRequest() &&
                                           doc->RemoteUnits().PendingRequest()->m_nFilesReceived == 1; }));
        // A name that would leave the folder makes no file anywhere.
        send(REMOTE_LOG_START, 6, "../escape.sez", 1);
        send(REMOTE_LOG_DATA, 1, "x");
        send(REMOTE_LOG_END, 2, "../escape.sez");
        // There is no answer to wait for when a name is refused, so some time is given for a wrong
        // file to appear before looking for it.
        Pump(200ms);
        EXPECT_FALSE(fs::exists(received.Path().parent_path() / "escape.sez"));
        // The second announced file ends the connection.
        send(REMOTE_LOG_START, 6, "line2.sez", 1);
        send(REMOTE_LOG_END, 2, "line2.sez");
        // The refused name was not counted as received: had it been, the connection would have
        // ended before the second file could arrive.
        ASSERT_TRUE(PumpUntil([&] { return !doc->RemoteUnits().PendingRequest(); }));
        steps.push_back("done");
    };
    ui::SendMessage(view.get(), UM_OPEN_REMOTE_LOG);
    EXPECT_EQ(steps, std::vector<std::string>{"done"});
    std::ifstream in(received.Path() / "line1.sez", std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(file.size(), 102400u + 4u);
    EXPECT_TRUE(fs::exists(received.Path() / "line2.sez"));
    // Closing the dialog must also end what it started: neither the search nor the period it runs
    // in may go on.
    EXPECT_FALSE(handlers->PeriodOpen());
    EXPECT_FALSE(doc->RemoteUnits().DiscoveryRunning());
}

}  // namespace

namespace {

// A judged stroke of the unit's: CDA-L and its limit in tenths of a percent.
std::string JudgedStroke(int channel, int number, uint16_t cdaL, uint16_t limit) {
    // A complete curve record, so that the stroke takes the same way over the link as a measured
    // one. The number is what lets a repeated notice be recognised as the same stroke; 20 points
    // rise from 0 to 190.
    CObjCurveVZK c(channel, 0);
    c.m_Block.marker1.value = uint32_t(number);
    c.m_Block.cdaL = cdaL;
    c.m_Block.upperLimit[0] = limit;
    c.m_Block.peak = 2000.0f;
    for (int i = 0; i < 20; ++i) c.m_Points.push_back(i * 10.0);
    return c.Serialized();
}

// The study on the view, its strokes coming from the unit over the link: the
// study's log set opens first and closes last, and the screen shows the Cp
// and Cpk of exactly the strokes of the study as each one comes in.
TEST_F(PartsOnView, CapabilityStudyShowsTheFiguresOfItsStrokesAsTheyComeIn) {
    Start();
    ui::SendMessage(view.get(), UM_CAP_STUDY_NOTIFY, 0);  // no study open: nothing
    // In tenths of a percent, so 32 is 3.2 % against the limit of 10.0 %.
    const uint16_t cdaL[] = {32, 41, 28, 35, 44, 30};
    constexpr uint16_t kLimit = 100;  // 10.0 %
    // Filled while the study screen is open and compared after it has closed, when the widgets
    // they were read from may be gone.
    QString channels, strokesAfterRepeat;
    std::vector<QString> cpk, cp, strokes;
    bool fits = false;
    // The message that opens the study does not return until the screen closes. The timer fires
    // inside its modal loop, where the screen can be found as the active modal widget.
    QTimer::singleShot(50, [&] {
        auto* screen = qobject_cast<ui::Dialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(screen) << "the study screen is not up";
        EXPECT_EQ(Sent(1), std::vector<std::string>{"\x14\x24\x00"s}) << "the study log set is opened first";
        fits = ui::OffPanel(*screen).isEmpty();
        auto text = [&](const char* name) { return screen->findChild<QLabel*>(name)->text(); };
        // Sends one stroke and waits until the screen has counted it before sending the next, so
        // the figures read belong to exactly i + 1 strokes.
        for (size_t i = 0; i < std::size(cdaL); ++i) {
            ASSERT_TRUE(logic->Send(JudgedStroke(0, int(i) + 1, cdaL[i], kLimit)));
            const QString n = QString::number(i + 1);
            ASSERT_TRUE(PumpUntil([&] { return text("strokes-1") == n; }, 10s)) << "stroke " << i + 1 << " not counted";
            strokes.push_back(text("strokes-1"));
            cp.push_back(text("cp-1"));
            cpk.push_back(text("cpk-1"));
        }
        // A notice again for the stroke already counted adds nothing.
        ui::SendMessage(view.get(), UM_CAP_STUDY_NOTIFY, 0);
        strokesAfterRepeat = text("strokes-1");
        channels = text("channels");
        // Ends the modal loop, which lets the message sent below return.
        screen->findChild<QPushButton*>("done")->click();
    });
    EXPECT_EQ(ui::SendMessage(view.get(), UM_OPEN_CAP_STUDY), 0);
    EXPECT_TRUE(fits) << "the study screen leaves the panel";
    EXPECT_TRUE(channels.endsWith("channels: 1")) << channels.toStdString();
    ASSERT_EQ(cpk.size(), std::size(cdaL));
    EXPECT_EQ(cpk[0], "-") << "one stroke has no spread";
    for (size_t i = 1; i < std::size(cdaL); ++i) {
        SCOPED_TRACE(i + 1);
        std::vector<double> values;
        // Takes the strokes up to and including this one: for i = 1 these are 3.2 and 4.1. The
        // expected figure is then worked out afresh from them, so a stroke that was left out or
        // counted twice would show.
        for (size_t k = 0; k <= i; ++k) values.push_back(cdaL[k] / 10.0);
        const capstudy::stCapability f = capstudy::CapabilityOf(values, std::nullopt, kLimit / 10.0);
        EXPECT_EQ(cpk[i], QString::number(*f.cpk, 'f', 2)) << "the figures are not those of the study's strokes";
        EXPECT_EQ(cp[i], "-") << "a CDA-L has one limit";
    }
    EXPECT_EQ(strokesAfterRepeat, "6");
    // The recording was not cleared since the study began, so the list shows that the two log
    // commands were the only ones sent during it.
    EXPECT_EQ(Sent(2), (std::vector<std::string>{"\x14\x24\x00"s, "\x14\x25\x00"s}));
}

// Walks the copy through its outcomes, with the last question or message telling how each ended.
// The source log is the same throughout, so the content of the target shows whether a copy took
// place.
TEST_F(PartsOnView, StudyLogSetIsCopiedToTheDriveOnlyUnderAPlainNameAndOverwrittenOnlyWhenConfirmed) {
    Start();
    testsupport::TempFolder drive{"drive"};
    fs::create_directories(folders.Data() / "StrivelLogs");
    std::ofstream(folders.Data() / "StrivelLogs" / "CapStudyLogFile.sez", std::ios::binary) << "new study";
    int answer = 1;
    // The fixture's own hook gives a fixed answer. This one returns a value per row, as the
    // question about overwriting needs both a yes, 6, and a no, 7.
    PromptsOf(view.get()).message = [&](const QString& text, int) {
        asked.push_back(text.toStdString());
        return answer;
    };
    const fs::path target = drive.Path() / "CapStudy" / "study1.sez";
    // A file that does not exist reads as an empty string, so "" in the table means that no file
    // was made.
    auto content = [&] {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* name;
        std::string drivePath;
        std::optional<std::string> typed;
        int answer;
        std::string lastAsked;
        std::string content;
    };
    const std::string copied = "File copied to '" + target.string() + "'";
    // The order matters: the row named "copied" creates the target that the two rows after it find
    // there.
    const Case cases[] = {
        {"no drive", "", "study1", 1, "Error: No USB drive detected", ""},
        {"keyboard cancelled", drive.Path().string() + "/", std::nullopt, 1, "Enter filename for CapStudy log file", ""},
        {"a name that leaves the folder", drive.Path().string() + "/", "../study1", 1,
         "Error: Unable to copy file to USB Drive", ""},
        {"copied", drive.Path().string() + "/", "study1", 1, copied, "new study"},
        {"exists: No keeps the old file", drive.Path().string() + "/", "study1", 7,
         "File study1.sez    already exists, override?", "old"},
        {"exists: Yes overwrites", drive.Path().string() + "/", "study1", 6, copied, "new study"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts an old text into a target that already exists, so "new study" can only come from
        // the copy made in this row.
        if (fs::exists(target)) std::ofstream(target, std::ios::binary) << "old";
        doc->SetDrivePath(c.drivePath);
        typed = c.typed;
        answer = c.answer;
        asked.clear();
        EXPECT_EQ(ui::SendMessage(view.get(), UM_CAP_STUDY_LOG), 0);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), c.lastAsked);
        EXPECT_EQ(content(), c.content);
    }
    // "../study1", taken from the CapStudy folder, would have ended up here.
    EXPECT_FALSE(fs::exists(drive.Path() / "study1.sez"));
}

}  // namespace

namespace {

// The size is limited first and the position after it. 700 + 640 passes the right edge, so x
// becomes 800 - 640 = 160, and y becomes 480 - 400 = 80 in the same way. Negative positions become
// 0, a width or height below 1 becomes 1, and a huge size is cut to the screen, which leaves its
// corner at 0, 0.
TEST(MainViewRules, QualitySystemWindowBoundsStayOnTheScreen) {
    const QRect screen(0, 0, 800, 480);
    struct Case {
        int32_t x, y, w, h;
        QRect bounds;
    };
    const Case cases[] = {
        {100, 50, 640, 400, QRect(100, 50, 640, 400)},  // right 740, bottom 450
        {0, 80, 800, 400, QRect(0, 80, 800, 400)},
        {700, 400, 640, 400, QRect(160, 80, 640, 400)},
        {-50, -9, 0, -5, QRect(0, 0, 1, 1)},
        {0, 0, 1 << 30, 1 << 30, QRect(0, 0, 800, 480)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mainparts::ClampWindowBounds(c.x, c.y, c.w, c.h, screen), c.bounds) << c.x << "," << c.y;
}

// Builds the 20-byte record by hand: the kind at byte 0, the flag at byte 2 and four 32-bit
// numbers from byte 4 on, low byte first. 300 is 0x12C and is stored as 2C 01 00 00; the last byte
// written is 4 + 4 x 3 + 3 = 19.
std::unique_ptr<BytesPayload> WindowRecord(uint8_t kind, uint8_t flag, std::array<int32_t, 4> v = {}) {
    std::string r(20, '\0');
    r[0] = char(kind);
    r[2] = char(flag);
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 4; ++b) r[size_t(4 + 4 * k + b)] = char((v[size_t(k)] >> (8 * b)) & 0xFF);
    return std::make_unique<BytesPayload>(r);
}

// Kind 10 sets the bounds, kind 11 goes over to the compact presentation and kind 12 hides or
// shows it by its flag. The way back is a restore message or a click on a curve.
TEST_F(PartsOnView, CompactPresentationComesAndGoesByTheQualitySystemsWindowRecords) {
    Start();
    CCompactWindow* compact = CompactWindowOf(view.get());
    ASSERT_TRUE(compact);
    ui::SendMessage(view.get(), UM_HPX_WINDOW_COMMAND, 0, 0, WindowRecord(10, 0, {100, 50, 300, 200}));
    // Bounds may come before there is a window. They are kept and used when the curve window is
    // made, as its geometry shows below.
    EXPECT_EQ(compact->Bounds(), QRect(100, 50, 300, 200));
    ui::SendMessage(view.get(), UM_HPX_WINDOW_COMMAND, 0, 0, WindowRecord(11, 0));  // compact
    ASSERT_TRUE(compact->Shown());
    ASSERT_TRUE(compact->CurveWindow());
    EXPECT_EQ(compact->CurveWindow()->geometry(), QRect(100, 50, 300, 200));
    ASSERT_TRUE(compact->Strip()) << "LineStatusBar was not loaded";
    EXPECT_TRUE(compact->Strip()->isVisible());
    ui::SendMessage(view.get(), UM_HPX_WINDOW_COMMAND, 0, 0, WindowRecord(12, 0));  // hide
    // Hiding leaves both windows in existence, unlike the return to the full screen, which gives
    // the curve window up.
    EXPECT_FALSE(compact->CurveWindow()->isVisible());
    EXPECT_FALSE(compact->Strip()->isVisible());
    ui::SendMessage(view.get(), UM_HPX_WINDOW_COMMAND, 0, 0, WindowRecord(12, 1));
    EXPECT_TRUE(compact->CurveWindow()->isVisible());

    struct Case {
        ui::WPARAM channel;
        int selected;
    };
    // 255 names no channel and selects the first, while another number is taken as the channel
    // itself. The compact presentation is entered again for each case because restoring ends it.
    for (const Case& c : {Case{255, 0}, Case{2, 2}}) {
        ui::SendMessage(view.get(), UM_HPX_WINDOW_COMMAND, 0, 0, WindowRecord(11, 0));
        ASSERT_TRUE(compact->Shown());
        ui::SendMessage(view.get(), UM_RESTORE_MAIN_SCREEN, c.channel);
        EXPECT_FALSE(compact->Shown());
        EXPECT_FALSE(compact->CurveWindow());
        EXPECT_EQ(doc->m_ChannelData.m_nSelectedChannel, c.selected);
        EXPECT_EQ(view->LayoutMode(), 2);
    }
    // Channel states reach the strip as 1345 on crimp machine types only; 1345 reaches it as 1347.
    std::vector<std::pair<unsigned, ui::WPARAM>> strip;
    // The strip is still there although the last restore closed the curve window, so handlers can
    // be hung on it to record what gets through.
    for (unsigned id : {1345u, 1347u})
        ui::MessageMap::Of(compact->Strip()).On(id, [&](ui::Message& m) -> ui::LRESULT {
            strip.push_back({m.id, m.wParam});
            return 0;
        });
    // The state 7 is sent under type 10 and must be missing from the record; under type 2 the
    // state 8 must arrive.
    doc->m_nUnitMode = 10;
    ui::SendMessage(view.get(), UM_CHANNEL_STATE, 7);
    doc->m_nUnitMode = 2;
    ui::SendMessage(view.get(), UM_CHANNEL_STATE, 8);
    ui::SendMessage(view.get(), UM_LINEBAR_1345, 9);
    Pump(30ms);
    EXPECT_EQ(strip, (std::vector<std::pair<unsigned, ui::WPARAM>>{{1345u, 8}, {1347u, 9}}));
    doc->m_nUnitMode = 1;

    // A click in the curve window picks the channel and the full screen.
    ui::SendMessage(view.get(), UM_HPX_WINDOW_COMMAND, 0, 0, WindowRecord(11, 0));
    ui::SendMessage(view.get(), UM_LOG_CURVE_SELECTED, 1);
    EXPECT_FALSE(compact->Shown());
    EXPECT_EQ(doc->m_ChannelData.m_nSelectedChannel, 1);
    // The click chose a single channel, so the marker for all channels has to be off.
    EXPECT_EQ(doc->m_nAllChannels, 0u);
}

TEST_F(PartsOnView, TheViewsRefreshFeedsTheOpenCurveWindowInsteadOfPaintingItself) {
    Start();
    view->show();
    // The braces build a string of the two bytes 1 and 0, so the zero is kept. The first byte is
    // the display kind of the first panel, which is checked further down when it changes.
    ui::SendMessage(view.get(), UM_LOAD_CURVE_DISPLAYS, 0, 1, std::make_unique<BytesPayload>(std::string{1, 0}));
    CCompactWindow* compact = CompactWindowOf(view.get());
    ASSERT_TRUE(compact);
    ui::SendMessage(view.get(), UM_HPX_WINDOW_COMMAND, 0, 0, WindowRecord(10, 0, {0, 0, 400, 300}));
    ui::SendMessage(view.get(), UM_HPX_WINDOW_COMMAND, 0, 0, WindowRecord(11, 0));
    CDlgCurves* window = compact->CurveWindow();
    ASSERT_TRUE(window);

    CChannelDataBlock& d = doc->m_ChannelData;
    // Two different curve objects, compared by pointer below, so a mix-up of run and reference
    // would show.
    auto run = std::make_shared<CObjCurveVZK>(1, 0);
    auto reference = std::make_shared<CObjCurveVZK>(2, 0);
    d.m_spDisplayedRun[0] = run;
    d.m_spDisplayedReference[0] = reference;
    struct Case {
        const char* name;
        std::function<void()> set;
        uint8_t status;
    };
    doc->m_bGroupConnected.fill(1);  // the logic reported every group's device
    // Each row changes the state that the row before it left, which is why several undo the last
    // setting first. The status is a sum of bits: 9 is the 1 of a paused channel plus 8 with the
    // re-arm mark. A shown log set takes the paused status back to 0.
    const Case cases[] = {
        {"running", [] {}, 0},
        {"all paused", [&] { d.m_bAllPaused = 1; }, 1},
        {"paused, but a log set is shown", [&] { d.m_nLogView = 1; }, 0},
        {"channel 1 paused and re-armed", [&] { d.m_nLogView = 0, d.m_bAllPaused = 0, d.m_bPaused[0] = 1, d.m_bRearm[0] = 1; }, 9},
        {"the first group waits for the quality system", [&] { d.m_bPaused[0] = 0, d.m_bRearm[0] = 0, doc->m_bWaitMark[0] = 1; }, 4},
        {"the first group's device is gone", [&] { doc->m_bWaitMark[0] = 0, doc->m_bGroupConnected[0] = 0; }, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        // repaint() paints at once, so an unchanged count after it means that the view held back
        // and not that a paint event is still waiting.
        const int paints = view->Repaints();
        EXPECT_EQ(ui::SendMessage(view.get(), UM_REFRESH_VIEW), 0);
        view->repaint();
        EXPECT_EQ(view->Repaints(), paints) << "the view paints nothing while the curve window shows the curves";
        EXPECT_EQ(window->RunCurve(0), run);
        EXPECT_EQ(window->ReferenceCurve(0), reference);
        EXPECT_EQ(window->Status(0), c.status);
    }
    doc->m_bWaitMark[0] = 0;

    // A display rebuilt while the window is open: the window draws the new one, never the deleted one.
    ASSERT_TRUE(view->Panel(0));
    // Picks a kind that differs from the present one, so that the display really has to be
    // replaced.
    const uint8_t other = view->Panel(0)->m_nDisplayKind == 1 ? 2 : 1;
    ui::SendMessage(view.get(), UM_LOAD_CURVE_DISPLAYS, 0, 1, std::make_unique<BytesPayload>(std::string{char(other), 0}));
    ASSERT_TRUE(view->Panel(0));
    EXPECT_EQ(view->Panel(0)->m_nDisplayKind, other);
    EXPECT_EQ(window->Slot(0), view->Panel(0));
    // Makes the window draw itself now, while the old display is gone; it has to use the new one
    // for that.
    window->grab();

    // A click on the real window picks its channel and brings the full screen back; the view paints again.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(PumpUntil([&] { return !compact->Shown(); }));
    EXPECT_FALSE(compact->CurveWindow());
    EXPECT_EQ(d.m_nSelectedChannel, 0);
    // The counter is taken anew after the window has closed, to show that the same refresh message
    // makes the view paint itself again.
    const int paints = view->Repaints();
    ui::SendMessage(view.get(), UM_REFRESH_VIEW);
    view->repaint();
    EXPECT_GT(view->Repaints(), paints);
}

// The document's type is already changed when the message arrives, yet the second row resets and
// the third, with the same values, does not. So the view must compare with the type it handled
// last and not with the document's.
TEST_F(PartsOnView, AMachineTypeChangeRetypesTheDisplaysAndANewTypeLaysTheScreenOut) {
    Start();
    ui::SendMessage(view.get(), UM_LOAD_CURVE_DISPLAYS, 0, 1, std::make_unique<BytesPayload>(std::string{1, 0}));
    ASSERT_TRUE(view->Panel(0));
    ASSERT_EQ(doc->GetUnitMode(), 1);
    struct Case {
        const char* name;
        uint8_t unitMode;  // the document's
        ui::WPARAM type;   // the message's
        bool reset;        // a new crimp type: the first channel alone, status bar refreshed
        bool threeTrends;
    };
    // Type 10 brings the second and third trends but no reset. They remain when the type goes back
    // to 1, so threeTrends is true in the last row as well.
    const Case cases[] = {
        {"the same type only retypes", 1, 1, false, false},
        {"a two-channel crimp type", 2, 2, true, false},
        {"the same again", 2, 2, false, false},
        {"type 10 gets its second and third trends", 10, 10, false, true},
        {"back to one channel", 1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->m_nUnitMode = c.unitMode;
        // Both markers start away from their reset values, so that a reset and the lack of one can
        // be told apart.
        doc->m_nAllChannels = 1;
        doc->m_ChannelData.m_nSelectedChannel = 1;
        // Delivers what the row before may still have queued, so its messages are not counted for
        // this one once the list is cleared.
        Pump(20ms);
        frame.messages.clear();
        EXPECT_EQ(ui::SendMessage(view.get(), UM_MACHINE_TYPE_CHANGED, c.type), 0);
        Pump(20ms);
        EXPECT_EQ(view->Panel(0)->m_nUnitMode, c.type);
        for (int k = 0; k < 3; ++k)
            if (view->Trend(k)) {
                EXPECT_EQ(view->Trend(k)->m_nUnitMode, c.type);
            }
        EXPECT_EQ(bool(view->Trend(1)) && bool(view->Trend(2)), c.threeTrends);
        EXPECT_EQ(frame.Has(UM_REFRESH_STATUS_BAR, 0, 0), c.reset);
        EXPECT_EQ(doc->m_ChannelData.m_nSelectedChannel, c.reset ? 0 : 1);
        EXPECT_EQ(doc->m_nAllChannels, c.reset ? 0u : 1u);
        if (c.reset) {
            EXPECT_EQ(view->LayoutMode(), 2);
        }
    }
}

TEST_F(PartsOnView, TheLogInOrOutScreenAsksALoggedUserWithTheLogOutDialog) {
    Start();
    LogIn();
    std::vector<std::string> shown;
    int press = ui::IDCANCEL;
    // Runs the real dialog, and a timer inside its loop reads the texts and presses a button.
    // press is held by reference, so the second run can press OK where the first pressed Cancel.
    view->m_fnRunDialog = [&](ui::Dialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            shown.push_back((dialog.windowTitle() + " | " + dialog.GetDlgItemText(1244) + " | " +
                             dialog.GetDlgItemText(1245)).toStdString());
            if (auto* b = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(press))) b->click();
        });
        return dialog.DoModal();
    };
    const std::string question = "Security | Logged in as: " + doc->GetUserDisplayName() + " | Would you like to log out?";
    ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, 1277);
    EXPECT_EQ(shown, std::vector<std::string>{question});
    EXPECT_TRUE(doc->IsLoggedIn()) << "Cancel keeps the user";
    press = ui::IDOK;
    ui::SendMessage(view.get(), UM_SHOW_SCREEN, 0, 1277);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_FALSE(doc->IsLoggedIn());
    // The busy count must be back at zero after both ways of closing the dialog.
    EXPECT_EQ(doc->m_nBusy.load(), 0);
}

TEST_F(PartsOnView, DroppingTheOverlayReleasesTheKeptDisplayCurve) {
    Start();
    auto kept = std::make_shared<CObjCurveVZK>(1, 0);
    doc->m_spKeptDisplayCurve = kept;
    // One reference is the test's and the other the document's. The count of 1 further down shows
    // that the document really let go of the curve.
    ASSERT_EQ(kept.use_count(), 2);
    EXPECT_EQ(ui::SendMessage(view.get(), UM_RELEASE_OVERLAY), 0);
    EXPECT_FALSE(doc->m_spKeptDisplayCurve);
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(ui::SendMessage(view.get(), UM_RELEASE_OVERLAY), 0) << "nothing kept: nothing to release";
}

}  // namespace

namespace {

// A second table of the same kind for commands outside the parts manager, including those that ask
// for a passcode or refuse a file first.
TEST_F(PartsOnView, FurtherCommandsEachSendTheirOneCommand) {
    Start();
    LogIn();
    // Lies inside the data folder and is therefore accepted, while the path under /etc further
    // down is refused.
    const std::string saveFile = (folders.Data() / "SaveData" / "res.csv").string();
    std::string refusal;
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> sent;
    };
    // A generic command uses the low byte of the number it is given: 0x121 sends 0x21, which is
    // the same command as the 33 sent without a text. The result log's file is checked only while
    // the option is on, so with option 0 a bare file name goes out as it is.
    const Case cases[] = {
        {"restart the unit", [&] { ui::SendMessage(view.get(), UM_RESTART_UNIT); }, {Generic(GEN_RESTART_WINDOWS, "")}},
        {"clear histories", [&] { ui::SendMessage(view.get(), UM_CLEAR_HISTORIES); }, {"\x15\x14"s}},
        {"output states", [&] { ui::SendMessage(view.get(), UM_REQUEST_OUTPUT_STATES); }, {"\x15\x3C"s}},
        {"a generic command with its text",
         [&] { ui::SendMessage(view.get(), UM_SEND_GENERIC_COMMAND, 0x121, 0, std::make_unique<TextPayload>("abc")); },
         {Generic(0x21, "abc")}},
        {"a generic command without a text", [&] { ui::SendMessage(view.get(), UM_SEND_GENERIC_COMMAND, 33); },
         {Generic(33, "")}},
        {"the result log option",
         [&] { ui::SendMessage(view.get(), UM_SAVE_CURVE_DATA_OPTION, 0, 0, std::make_unique<SaveCurveOptionPayload>(stSaveCurveDataOptions{2, saveFile})); },
         {Generic(GEN_SAVE_CURVE_DATA, saveFile, 2)}},
        {"the result log switched off: no file is checked",
         [&] { ui::SendMessage(view.get(), UM_SAVE_CURVE_DATA_OPTION, 0, 0, std::make_unique<SaveCurveOptionPayload>(stSaveCurveDataOptions{0, "res.csv"})); },
         {Generic(GEN_SAVE_CURVE_DATA, "res.csv", 0)}},
        {"a result log file that the logic refuses is said on the screen, not sent",
         [&] {
             // The driver exists before the message is sent, as the message blocks in the box
             // until the driver presses OK. The cast passes over windows of other kinds, and the
             // text is kept for the checks after the loop.
             uitest::ModalDriver driver([&](QWidget* w) {
                 if (auto* box = qobject_cast<CBigMessageBox*>(w)) {
                     refusal = box->GetDlgItemText(CBigMessageBox::IDC_TEXT).toStdString();
                     box->OnCommand(CBigMessageBox::IDC_BUTTON_OK);
                 }
             });
             ui::SendMessage(view.get(), UM_SAVE_CURVE_DATA_OPTION, 0, 0,
                             std::make_unique<SaveCurveOptionPayload>(stSaveCurveDataOptions{1, "/etc/res.csv"}));
         },
         {}},
        {"serial settings before the unit settings arrived",
         [&] {
             doc->m_Config.m_spConfigDevice.reset();
             ui::SendMessage(view.get(), UM_SERIAL_SETTINGS, 5);
         },
         {}},
        {"learn input: the passcode of a user with the right",
         [&] {
             // Learner is logged in already, but the learn input asks for a passcode all the same.
             // The fields are filled before OK is pressed, because OK evaluates them; the
             // cancelled prompt in the next row sends nothing.
             uitest::ModalDriver driver([](QWidget* w) {
                 if (auto* login = qobject_cast<CPasswordCheck*>(w)) {
                     login->m_strSelectedUser = "Learner";
                     login->m_strPasscode = "1111";
                     login->OnCommand(CPasswordCheck::IDC_OK);
                 }
             });
             ui::SendMessage(view.get(), UM_LEARN_INPUT, PERM_LEARN, 32);
         },
         {Generic(32, "")}},
        {"learn input: the passcode prompt cancelled",
         [&] {
             uitest::ModalDriver driver([](QWidget* w) {
                 if (auto* login = qobject_cast<CPasswordCheck*>(w)) login->OnCommand(CPasswordCheck::IDC_CANCEL);
             });
             ui::SendMessage(view.get(), UM_LEARN_INPUT, PERM_LEARN, 32);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(logic->ClearSentBy(*doc));
        c.act();
        std::vector<std::string> hex, want;
        for (const std::string& s : Sent(c.sent.size())) hex.push_back(Hex(s));
        for (const std::string& s : c.sent) want.push_back(Hex(s));
        EXPECT_EQ(hex, want);
    }
    EXPECT_NE(refusal.find("/etc/res.csv"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(folders.Data().string()), std::string::npos) << "it says where a file may be: " << refusal;
    // With the unit settings the serial item is set and the record goes out.
    auto device = std::make_shared<CObjConfigDevice>();
    device->Reset();
    doc->m_Config.m_spConfigDevice = device;
    EXPECT_TRUE(logic->ClearSentBy(*doc));
    ui::SendMessage(view.get(), UM_SERIAL_SETTINGS, 5);
    EXPECT_EQ(device->GetByte(6), 5);
    // The expected record is serialized after the message was handled, so it holds the new value
    // at item 6, and the comparison shows that the changed record is the one sent.
    EXPECT_EQ(Sent(1), std::vector<std::string>{device->Serialized()});
}

}  // namespace
