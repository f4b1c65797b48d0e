// The About page's texts, the system information, the ADVANCED page's
// buttons and link messages, the barcode options, and a picture of every
// page with the controls it must show.

#include <QApplication>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Platform/Firewall.h"
#include "Platform/SystemInfo.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Strivel/ToolBox/About.h"
#include "Strivel/ToolBox/Advanced.h"
#include "Strivel/ToolBox/BarcodeOptions.h"
#include "Strivel/ToolBox/InfoTexts.h"
#include "Strivel/ToolBox/Screens.h"
#include "Strivel/ToolBox/tests/ToolBoxTestKit.h"

using namespace tbtest;

namespace {

// The machine type picks the name, and the link and variant add an ending: type 12 with variant 2
// gets one in brackets, type 1 with variant 5 gets "- OPC". Variant 9 adds nothing, even with the
// link on, and type 5 has no name and becomes "Unknown". No unit record is needed for this line.
TEST(AboutTexts, TheTitleLineNamesTheMachineAndItsLink) {
    struct Case {
        uint8_t type;
        bool link;
        uint8_t variant;
        const char* title;
    };
    const Case cases[] = {
        {12, true, 2, "Strivel900 - TDM (Baffle Stuffing) - 2 Channel (HPX - TOVA)"},
        {5, false, 0, "Strivel900 - Unknown"},
        {1, true, 5, "Strivel900 - KRM 1 Channel - OPC"},
        {22, false, 1, "Strivel900 - KRM 2 Channel with LVDT"},
        {20, true, 9, "Strivel900 - TDM 2 Channel"},
    };
    // UnitText returns the whole block; section keeps only what stands before the first line
    // break.
    for (const Case& c : cases)
        EXPECT_EQ(toolbox::UnitText(nullptr, c.type, c.link, c.variant, "1.2.3.4").section('\n', 0, 0), c.title);
}

// String 1 of the record is the name, byte 2 the hardware, byte 4 the calibration flag and byte 9
// the firmware version. An empty install version reads "Unknown". Without a record the hardware
// line is dropped and the calibration is unknown, which is kept apart from "Not Calibrated".
TEST(AboutTexts, TheUnitBlockFollowsTheUnitSettings) {
    CObjConfigDevice unit;
    unit.SetString(1, "Press 7");
    unit.SetByte(4, 1);
    unit.SetByte(2, 0);
    EXPECT_EQ(toolbox::UnitText(&unit, 1, false, 0, ""),
              "Strivel900 - KRM 1 Channel\nNI DAQ\nInstall Version: Unknown\nCalibrated\n\nUnit Information:\nName: Press 7");
    unit.SetByte(2, 2);
    unit.SetByte(9, 17);
    unit.SetByte(4, 0);
    const QString box = toolbox::UnitText(&unit, 1, false, 0, "2.1.0.7");
    EXPECT_TRUE(box.contains("\nVexum DAQ - Firmware version 17\nInstall Version: 2.1.0.7\nNot Calibrated")) << box.toStdString();
    // One hyphen in the title, one before the firmware version and seven between the eight
    // identification numbers make nine.
    EXPECT_EQ(box.count('-'), 1 + 1 + 7) << "the eight identification numbers: " << box.toStdString();
    EXPECT_EQ(toolbox::UnitText(nullptr, 1, false, 0, "x"),
              "Strivel900 - KRM 1 Channel\nInstall Version: x\nCalibration unknown\n\nUnit Information:\nName: ");
}

// Answers the firewall commands from its fields, so no real firewall is asked. The version query
// is settled first, and a failing answer then fails the other commands as well, as if the tool
// were missing.
class ScriptedNft : public platform::FirewallCommands {
public:
    int Run(const std::vector<std::string>& argv, std::string* output, std::string* errors) override {
        // The program name is argv[0], so the size is checked before the first argument is read.
        if (argv.size() > 1 && argv[1] == "--version") return answer;
        if (answer != 0) return answer;
        if (errors && !chain) *errors = "Error: No such file or directory";
        if (output) *output = rules;
        return chain ? 0 : 1;
    }
    // Exit status of the version query; anything but zero is returned for all other commands too.
    int answer = 0;
    // Whether the rule chain exists; false gives exit status 1 and an error text.
    bool chain = true;
    // Text handed back as the rule listing.
    std::string rules;
};

// A port counts as allowed when the listing has an accept rule for it: 65258 and 65259 do, 2102
// and 4040 don't. The listing names 65259 first, but the lines come out in ascending order.
TEST(AboutTexts, TheFirewallBlockByPortState) {
    ScriptedNft nft;
    nft.rules = "tcp dport 65259 accept comment \"Strivel\"\nudp dport 65258 accept comment \"Strivel\"\n";
    EXPECT_EQ(toolbox::FirewallBlock(toolbox::QueryFirewall(nft)),
              "Windows Firewall: Enabled\nPort 2102: Blocked\nPort 4040: Blocked\nPort 65258: Allowed\nPort 65259: Allowed");
    // When the tool can't be run nothing is known about the ports, so the block shrinks to one
    // line instead of calling them blocked.
    nft.answer = 1;
    EXPECT_EQ(toolbox::FirewallBlock(toolbox::QueryFirewall(nft)), "Windows Firewall: Unknown");
}

// A missing file gives 0 and a file whose version can't be read gives 1, so the two can be told
// apart on the page. A code without a text of its own, such as 7, reads "Unknown".
TEST(AboutTexts, VersionChecksOfFilesThatAreMissingOrUnmarked) {
    const auto folder = std::filesystem::temp_directory_path() / "strivel-toolbox-versions";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // checks read it. The folder has to exist by then, since a stream doesn't create one.
    std::ofstream(folder / "PdfShow") << "not a program";
    EXPECT_EQ(toolbox::VersionCheck(folder, "missing", 2, 0, 0), 0);
    EXPECT_EQ(toolbox::VersionCheck(folder, "PdfShow", 2, 0, 0), 1);
    EXPECT_EQ(toolbox::PdfViewerLine(folder), "PDF viewer: Error reading version\nPDF support files: Not installed");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(toolbox::VersionCheckText(7), "Unknown");
}

// An operStatus of 2 takes an adapter off the line. Having no connected adapter gives an empty
// text, while settings that can't be read give a message, so the two cases stay distinct.
TEST(AboutTexts, OnlyConnectedAdaptersAppearOnTheNetworkLine) {
    platform::FakeNetworkSettings net;
    net.adapters[0] = {"a", "10.0.0.5", "", "", "", 0, 5, 0, ""};
    net.adapters[1] = {"b", "10.0.1.5", "", "", "", 0, 5, 1, ""};
    EXPECT_EQ(toolbox::NetworkLine(net), "IP Address: 10.0.0.5\nIP Address: 10.0.1.5");
    net.adapters[0].operStatus = 2;
    EXPECT_EQ(toolbox::NetworkLine(net), "IP Address: 10.0.1.5");
    net.adapters[1].operStatus = 2;
    EXPECT_EQ(toolbox::NetworkLine(net), "");
    net.readable = false;
    EXPECT_EQ(toolbox::NetworkLine(net), "No network information");
}

// Starts with nothing known and then fills in one source at a time. Later steps keep what earlier
// ones set, so their order matters: the board names are set while the processor is still known,
// which shows that they take precedence over the processor model.
TEST(SystemInformation, EachLineFromItsSourceOrUnknown) {
    platform::FakeSystemInfo info;
    EXPECT_EQ(toolbox::SystemText(info),
              "OS: Unknown\nOS Build Date: 00000000\n.Net Framework: n/a\nUnicode Font: Not Installed\n"
              "Computer Board: Unknown\nDisplay: Unknown" "Unknown\nDisk Size: Unknown\nFree Space: Unknown");
    // The board name is derived from the processor family and model when the board doesn't name
    // itself: 6 and 55 give one name, 6 and 28 another.
    info.processor = platform::CpuModel{6, 55};
    EXPECT_EQ(toolbox::BoardText(info), "LE-37DJX2");
    info.processor = platform::CpuModel{6, 28};
    EXPECT_EQ(toolbox::BoardText(info), "LE-374");
    info.board = {"Maker", "Board", "1.0"};
    EXPECT_EQ(toolbox::BoardText(info), "Maker Board 1.0");
    // A device list that was read but holds no known touch hardware gives a bare line break.
    info.usb = std::vector<platform::UsbDeviceId>{{0x1234, 1, 1}};
    EXPECT_EQ(toolbox::DisplayText(info), "\n") << "no known touch hardware";
    // The unknown device stays in the list, so the search has to go past it to find this one.
    info.usb->push_back({0x0EEF, 0x0001, 0x0100});
    EXPECT_EQ(toolbox::DisplayText(info), "Rev 3");
    info.usb = std::vector<platform::UsbDeviceId>{{0x04D8, 0x0C02, 0}};
    EXPECT_EQ(toolbox::DisplayText(info), "\nTouch-Base Microchip AR1100");
    // Installed memory is shown in whole gigabytes, so 7.6 comes out as 8 GB. The second number is
    // the percentage in use.
    info.memory = platform::MemoryState{uint64_t(7.6 * (1ull << 30)), 42};
    EXPECT_EQ(toolbox::MemoryText(info), "\nMemory installed: 8 GB\nMemory used: 42%");
    // Sizes use binary units: 3 * 1024 = 3072 MB.
    EXPECT_EQ(toolbox::SizeText(3ull << 30), "3072 MB (3.00 GB)");
}

// The text arrives some time after Create, so the test keeps handling events until it is there.
// The DAQ line is put before the system text, and the firewall block after it with a blank line
// between.
TEST(SystemInformation, TheWindowShowsTheTextOnceTheWorkerHasIt) {
    uitest::App();
    platform::FakeSystemInfo info;
    info.osName = "Test OS";
    // Must come before Create, so that the window reads this source and not the real machine.
    platform::SetSystemInfo(&info);
    CDlgSystemInfo window;
    window.m_strDaqLine = "DAQ: NI";
    window.m_strFirewall = "Windows Firewall: Unknown";
    window.Create();
    EXPECT_TRUE(PumpUntil([&] { return window.GetDlgItemText(CDlgSystemInfo::IDC_TEXT).startsWith("DAQ: NI\nOS: Test OS"); }));
    EXPECT_TRUE(window.GetDlgItemText(CDlgSystemInfo::IDC_TEXT).endsWith("\n\nWindows Firewall: Unknown"));
    uitest::Click(window, ui::IDOK);
    // The source is a local variable, so the global pointer to it has to be taken back before the
    // test ends.
    platform::SetSystemInfo(nullptr);
}

// ---- the ADVANCED page ----

std::string Message201() {
    // Long enough for index 130, the last byte written below. The zero fill makes each field not
    // set here read as 0 or as empty text.
    std::string m(131, '\0');
    m[0] = char(201);
    m[2] = 7;                         // lower-wire location
    // Copies the three letters without a terminator; the zero fill after them ends the text.
    std::memcpy(&m[14], "R12", 3);    // its resistance text
    m[78] = 42;                        // tool number
    m[130] = 3;                        // the document's channel byte
    return m;
}

// The first byte alone picks the layout, 201 or 200, and other values give an empty text. The
// shown version uses two bytes, low byte first: C9 01 still picks the 201 layout but reads 201 +
// 256 = 457.
TEST(LinkMessages, EachLayoutAsItsLinesAndOthersEmpty) {
    const std::string text = toolbox::LinkMessageText(Message201(), 0);
    // Finding the text at position 0 means that the output starts with it.
    EXPECT_EQ(text.rfind("Version: 201\nLWWireLocatio: 7\nLWArticleNumber: 0\n", 0), 0u) << text;
    EXPECT_NE(text.find("LWResistanceInfo: R12\n"), std::string::npos);
    EXPECT_EQ(text.find("RWWireLocation"), std::string::npos) << "no right wire";
    // The message image follows the fields as hexadecimal bytes: 201 is C9, then come a zero and
    // the location 07.
    EXPECT_NE(text.find("UTToolNumber: 42\nUTToolNumber2: 0\nContactNumber: 0\nMessage Data\nC9 00 07 "), std::string::npos);
    std::string m200(90, '\0');
    m200[0] = char(200);
    const std::string t200 = toolbox::LinkMessageText(m200, 4);
    // The channel argument counts from zero, so 4 is shown as 5. This layout prints its first
    // value as a wire location, which is why the 200 that picked the layout appears there.
    EXPECT_EQ(t200.rfind("Channel Number: 5\nUWWireLocatio: 200\n", 0), 0u) << t200;
    EXPECT_NE(t200.find("\nLWWireLocation: 0\n"), std::string::npos);
    EXPECT_TRUE(t200.ends_with("\nUTToolNumber: 0\nUTToolNumber2: 0")) << t200;
    // The length is given for these literals because a message may contain zero bytes, where a
    // plain C string would end.
    EXPECT_EQ(toolbox::LinkMessageText(std::string("\x05\x01", 2), 0), "");
    // A short message reads zeros past its end, a long one only its image.
    EXPECT_NE(toolbox::LinkMessageText(std::string("\xC9\x01\x00", 3), 0).find("Version: 457"), std::string::npos);
    EXPECT_FALSE(toolbox::LinkMessageText(std::string(4000, char(201)), 0).empty());
}

// Gives each test a fresh unit, user record, link texts and document. The container shares the
// unit, so a test can change it through the unit member before opening a page.
class AdvancedPage : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        unit = std::make_shared<CObjConfigDevice>();
        container.m_spConfigDevice = unit;
    }
    // Sets the rights and hands the page pointers to the fixture's members, then creates it.
    // Create comes last because the page chooses its buttons there. The caller owns the page and
    // must set its other fields, such as viewer mode, before this call.
    void Open(CAdvanced& page, bool all, bool most) {
        user.bytes[stUserRecord::kAllRights] = all;
        user.bytes[stUserRecord::kMostRights] = most;
        page.m_pUserRecord = &user;
        page.m_pConfigContainer = &container;
        page.m_pLinkTexts = &links;
        page.m_pHostDoc = &doc;
        page.Create();
    }
    CObjConfigContainer container;
    std::shared_ptr<CObjConfigDevice> unit;
    stUserRecord user;
    // One stored message for each channel; an empty string means that the channel has none.
    std::vector<std::string> links = std::vector<std::string>(20);
    FakeDocument doc;
};

// Either right shows the options and barcode buttons, but the serial data needs all rights. The
// date button stays visible and is only disabled, in viewer mode. The kind of the info button
// follows the unit: 1 with the link on, 3 for hardware 2 without it, and 0 when there is nothing
// to show.
TEST_F(AdvancedPage, TheButtonsFollowTheRightsAndTheUnit) {
    struct Case {
        const char* name;
        bool all, most, viewer;
        uint8_t hardware, link;
        bool options, serial, barcode, dateEnabled;
        uint8_t infoKind;
    };
    const Case cases[] = {
        {"most rights", false, true, false, 2, 0, true, false, true, true, 3},
        {"all rights on the maker's box", true, false, false, 2, 0, true, true, true, true, 3},
        {"no rights, NI hardware", false, false, false, 0, 0, false, false, false, true, 0},
        {"log viewer with HPX", true, false, true, 2, 1, true, true, true, false, 1},
    };
    for (const Case& c : cases) {
        // The unit is shared by all the cases, so both bytes are written each time to clear what
        // the case before left.
        unit->SetByte(2, c.hardware);
        unit->SetByte(8, c.link);
        CAdvanced page;
        page.m_bViewerMode = c.viewer;
        Open(page, c.all, c.most);
        auto shown = [&](int id) { return page.GetDlgItem(id)->isVisibleTo(&page); };
        EXPECT_EQ(shown(CAdvanced::IDC_OPTIONS), c.options) << c.name;
        EXPECT_EQ(shown(CAdvanced::IDC_REAL_TIME_DATA), c.serial) << c.name;
        EXPECT_EQ(shown(CAdvanced::IDC_BARCODE_OPTIONS), c.barcode) << c.name;
        EXPECT_EQ(page.GetDlgItem(CAdvanced::IDC_DATE_NETWORK)->isEnabled(), c.dateEnabled) << c.name;
        EXPECT_EQ(page.InfoKind(), c.infoKind) << c.name;
        if (c.infoKind == 1) {
            EXPECT_EQ(page.GetDlgItemText(CAdvanced::IDC_COMM_INFO), "HPX Info") << c.name;
        }
        page.EndDialog(ui::IDOK);
    }
}

// The messages are stored out of order and with gaps, yet they are shown by ascending channel and
// empty slots are skipped: two texts, channel index 1 first. Having stored messages is also what
// makes the info kind 2 here.
TEST_F(AdvancedPage, StoredLinkMessagesAreShownChannelByChannel) {
    links[3] = Message201();
    links[1] = Message201();
    CAdvanced page;
    std::vector<QString> shown;
    // Collects the texts instead of showing them, so no window has to be answered.
    page.m_fnShowText = [&](const QString& t) { shown.push_back(t); };
    Open(page, true, false);
    EXPECT_EQ(page.InfoKind(), 2);
    uitest::Click(page, CAdvanced::IDC_COMM_INFO);
    // Has to stop the test on failure, because shown[0] is read next.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].toStdString(), toolbox::LinkMessageText(links[1], 1));
    page.EndDialog(ui::IDOK);
}

// The page flips its own state at each click without waiting for the host. The second click
// therefore sends 0, although no report came between the two; if the page waited, both would send
// 1.
TEST_F(AdvancedPage, TheCalibrationRelayFlipsBeforeTheHostReports) {
    RecordingHost host({UM_SERIAL_LINK});
    CAdvanced page;
    Open(page, false, false);
    EXPECT_EQ(page.GetDlgItemText(CAdvanced::IDC_CALIBRATION_LINK), "Enable Calibration");
    uitest::Click(page, CAdvanced::IDC_CALIBRATION_LINK);
    uitest::Click(page, CAdvanced::IDC_CALIBRATION_LINK);
    PumpUntil([&] { return host.seen.size() == 2; });
    EXPECT_EQ(host.CallsW(), (std::vector<std::pair<unsigned, ui::WPARAM>>{{UM_SERIAL_LINK, 1}, {UM_SERIAL_LINK, 0}}));
    // The host's report sets the state outright, and the button then names the opposite action.
    page.SetSerialLinkState(true);
    EXPECT_EQ(page.GetDlgItemText(CAdvanced::IDC_CALIBRATION_LINK), "Disable Calibration");
    page.EndDialog(ui::IDOK);
}

TEST_F(AdvancedPage, AdminOptionsOpenOnlyAfterALoginFromADrive) {
    for (bool fromDrive : {false, true}) {
        CAdvanced page;
        page.m_bUserFromDrive = fromDrive;
        Open(page, false, true);
        bool opened = false;
        // Control 1148 identifies the admin options dialog. The handler is arranged before the
        // click because a modal dialog holds up the click until it is closed.
        OnModalWith(1148, [&](ui::Dialog& d) {
            opened = true;
            d.EndDialog(ui::IDCANCEL);
        });
        uitest::Click(page, CAdvanced::IDC_ADMIN_OPTIONS);
        // The condition is never true, so this runs for its full time and a dialog that opens late
        // is still noticed.
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(opened, fromDrive);
        page.EndDialog(ui::IDOK);
    }
}

// ---- barcode options ----

TEST_F(AdvancedPage, ANewBarcodeRecordIsSavedIntoTheDocument) {
    RecordingHost host({UM_SAVE_BARCODES});
    CAdvanced page;
    Open(page, false, true);
    std::string user, part;
    QString question;
    OnModalWith(CDlgBarcodeOptions::IDC_ENABLE, [&](ui::Dialog& d) {
        // The reference cast throws if another dialog was opened, so the test can't go on with the
        // wrong one.
        auto& barcode = dynamic_cast<CDlgBarcodeOptions&>(d);
        user = barcode.Working().userPrefix;
        part = barcode.Working().partProfilePrefix;
        uitest::Click(d, CDlgBarcodeOptions::IDC_ENABLE);
        // The answer is set up before the click, since the box opens within it.
        NextBoxAnswers(kBoxYes, &question);
        uitest::Click(d, ui::IDOK);
    });
    uitest::Click(page, CAdvanced::IDC_BARCODE_OPTIONS);
    EXPECT_EQ(user, "UR");
    EXPECT_EQ(part, "PP");
    EXPECT_EQ(question, "Configuration modified. Save?");
    // Must hold before the record is read on the next line.
    ASSERT_TRUE(doc.barcode);
    EXPECT_EQ(doc.barcode->enabled, 1);
    EXPECT_EQ(host.seen.size(), 1u);
    page.EndDialog(ui::IDOK);
}

// The page edits a working copy, so the caller's record keeps "UR" whatever is typed until a save.
// Typing the same text again isn't a change and leads to no question. "USER" is cut to three
// characters, which does count as one.
TEST(BarcodeOptions, UnchangedTextsAskNothingAndTheThirdAnswerStays) {
    uitest::App();
    auto record = std::make_shared<stBarcode>();
    record->userPrefix = "UR";
    record->enabled = 1;
    {
        CDlgBarcodeOptions page(nullptr, nullptr, record);
        page.Create();
        NextKeyboardTypes("UR");
        uitest::Click(page, CDlgBarcodeOptions::IDC_USER);
        EXPECT_FALSE(page.Modified());
        NextKeyboardTypes("USER");
        uitest::Click(page, CDlgBarcodeOptions::IDC_USER);
        EXPECT_EQ(page.Working().userPrefix.size(), 3u) << "three characters at most";
        NextBoxAnswers(kBoxCancel);
        uitest::Click(page, ui::IDOK);
        EXPECT_TRUE(page.isVisible()) << "the third answer keeps the page open";
        EXPECT_EQ(record->userPrefix, "UR");
        // The page is still open after the cancel, so the same button can be pressed again; no
        // closes it and discards the working copy.
        NextBoxAnswers(kBoxNo);
        uitest::Click(page, ui::IDOK);
        EXPECT_FALSE(page.Saved());
        EXPECT_EQ(record->userPrefix, "UR");
    }
}

// ---- pictures ----

TEST(Screens, EveryPageShowsTheControlsItNames) {
    uitest::App();
    const std::map<QString, std::set<int>> wanted = {
        {"tools", {1004, 1005, 1009, 1001, 1007, 1008, 1003, 1}},
        {"setup-banner", {1058, 1057, 1}},
        {"about", {1100, 1002, 1080, 1142, 1168, 1086, 1090, 1085, 1091, 1}},
        {"system-info", {1143, 1}},
        {"advanced", {1088, 1091, 1092, 5000, 1093, 1097, 1098, 1094, 1099, 1095, 1100, 1}},
        {"options-krm", {1041, 1067, 1061, 1063, 1066, 1069, 1068, 3134, 1101, 3135, 1102, 1081, 1082, 1084, 1141,
                         1103, 1140, 1138, 1139, 1}},
        {"options-tdm", {1056, 1151, 1154, 1156, 1061, 1063, 1066, 1069, 1068, 1084, 1141, 1103, 1138, 1139, 1}},
        {"admin-options", {1163, 1148, 1173, 1171, 1190, 1191, 1}},
        {"date-network", {1055, 1054, 1072, 1076, 1078, 1052, 1042, 1059, 1048, 1043, 1049, 1044, 1050, 1045, 1051,
                          1047, 1053, 1116, 1111, 1105, 1112, 1108, 1113, 1109, 1114, 1106, 1115, 1107, 1110, 1}},
        {"barcode-options", {1177, 1176, 1182, 1179, 1183, 1180, 1184, 1181, 1185, 1}},
        {"headroom", {1010, 1018, 1019, 1008, 1117, 1118, 1152, 1120, 1121, 1155, 1123, 1124, 1}},
        {"cpk", {1010, 1018, 1019, 1021, 1015, 1016, 1017, 1126, 1129, 1132, 1135, 1027, 1060, 1}},
        {"io-status", {1}},
        {"advanced-io", {1070, 1071, 1}},
        {"real-time-serial", {1079, 1074, 1077, 1}},
    };
    const auto shots = toolbox::RenderScreens();
    std::set<QString> names;
    for (const toolbox::ScreenShot& s : shots) {
        names.insert(s.name);
        EXPECT_FALSE(s.image.isNull()) << s.name.toStdString();
        const auto it = wanted.find(s.name);
        // A page missing from the table is excused only from the control check; it still needs a
        // picture and must fit the panel.
        if (it == wanted.end()) continue;
        for (int id : it->second) EXPECT_TRUE(s.shownControls.count(id)) << s.name.toStdString() << " lacks " << id;
    }
    // The loop above only looks at pages that were drawn, so a page that went missing would pass
    // unnoticed without this check.
    for (const auto& [name, ids] : wanted) EXPECT_TRUE(names.count(name)) << name.toStdString();
    // Each page lies within the panel, every control it shows in reach.
    for (const toolbox::ScreenShot& s : shots)
        EXPECT_TRUE(s.offPanel.isEmpty()) << s.name.toStdString() << ": " << s.offPanel.join("; ").toStdString();
    // The banner stands on its blue ground; the pages on the light blue.
    for (const toolbox::ScreenShot& s : shots) {
        if (s.name == "setup-banner") {
            // A point near the corner, clear of the controls, so that it shows the ground.
            EXPECT_EQ(s.image.pixelColor(3, 3), QColor(0, 176, 240));
        }
        if (s.name == "about") {
            EXPECT_EQ(s.image.pixelColor(3, 300), QColor(211, 228, 250));
            // The network line is text on the page's light blue, not a bar of its own.
            EXPECT_EQ(s.image.pixelColor(745, 370), QColor(211, 228, 250)) << "beside the network line's text";
            int dark = 0;
            // Counts the dark pixels along one row through the text, from x = 220 to 749. Half of
            // these 530 pixels is 265, so text stays below the limit while a dark bar across the
            // row would exceed it.
            for (int x = 220; x < 750; ++x) dark += s.image.pixelColor(x, 345).lightness() < 60;
            EXPECT_LT(dark, 265) << "most of the network line's row is background";
        }
    }
}

}  // namespace
