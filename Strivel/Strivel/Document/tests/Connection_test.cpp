// The connection logic of the document: the operator-mode decision, the
// connect thread that tries once a second, a lost link noticed and
// reconnected, the log view that ends the link, the TCP client when the
// local-link module is missing, and what a fake peer sends that is not a
// sound command (nothing crashes, nothing stored changes, the link lives on).

#include "Strivel/Strivel/Document/tests/DocTestKit.h"

#include <fstream>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjStoredFiles.h"
#include "Shared/Records/WideText.h"
#include "Strivel/Strivel/Document/LogCommands.h"

using namespace doctest;

namespace {

// ---- the operator-mode decision ----

struct ModeDecision {
    friend std::ostream& operator<<(std::ostream& o, const ModeDecision& c) { return o << c.name; }
    const char* name;
    bool service;
    std::vector<std::string> processes;
    bool operatorMode;
    bool noUnit = false;  // nothing says a unit is here
};

class OperatorModeDecision : public ::testing::TestWithParam<ModeDecision> {};

// The probes stand in for the machine's service and process list, so the decision rests on the
// table row and not on what runs on the test machine.
TEST_P(OperatorModeDecision, FollowsTheServiceAndTheRunningPrograms) {
    App();
    testsupport::IsolatedFolders folders;
    CCommDoc::Options o;
    o.probes.serviceExists = [s = GetParam().service] { return s; };
    o.probes.processNames = [p = GetParam().processes] { return p; };
    o.probes.firewallSetup = [] { return false; };
    CCommDoc doc(o);
    EXPECT_EQ(doc.DecideOperatorMode(), GetParam().operatorMode);
    if (GetParam().noUnit) {
        EXPECT_EQ(doc.m_ChannelData.m_nStatus[0], 0xFF) << "a viewer marks every channel";
    }
}

// With the service, one strivel process gives operator mode; a second one gives false unless
// svlogplayer runs as well, and none gives false too. Without the service, a running strivelrd or
// strivelservice is sign enough of a unit. The names hold no spaces because gtest builds test
// names from them.
INSTANTIATE_TEST_SUITE_P(
    Table, OperatorModeDecision,
    ::testing::Values(ModeDecision{"ServiceAndOneInstance", true, {"strivel"}, true},
                      ModeDecision{"ServiceAndTwoInstances", true, {"strivel", "strivel"}, false},
                      ModeDecision{"TwoInstancesBesideTheLogPlayer", true, {"strivel", "strivel", "svlogplayer"}, true},
                      ModeDecision{"LogicHostWithoutService", false, {"strivel", "strivelrd"}, true},
                      ModeDecision{"ServiceHostWithoutUnit", false, {"strivelservice", "strivel"}, true},
                      ModeDecision{"NoUnitAtAll", false, {"strivel", "bash"}, false, true},
                      ModeDecision{"ServiceButNoInstanceCounted", true, {"bash"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- linking ----

class Linking : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // Not part of SetUp, so that a test can start its FakeLogic before or after the document and
    // choose the options. Window and view are attached before OnNewDocument, so what it posts at
    // the start can be recorded.
    void MakeDocument(CCommDoc::Options o = OperatorOptions()) {
        doc = std::make_unique<CCommDoc>(std::move(o));
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
    }
    // The document holds pointers to mainWindow and view, which are declared after it and would
    // otherwise be destroyed before it. Here it ends while they and the logic still exist.
    void TearDown() override {
        doc.reset();
        logic.reset();
    }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<FakeLogic> logic;
    std::unique_ptr<CCommDoc> doc;
    RecordingWindow mainWindow, view;
};

TEST_F(Linking, TheConnectThreadTriesUntilTheLogicListens) {
    MakeDocument();
    // Longer than the one-second step of the connect thread, so tries should have failed before
    // the logic listens.
    Pump(1500ms);
    EXPECT_FALSE(doc->IsConnected());
    logic = FakeLogic::Local();
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }))
        << "no retry reached the logic once it listened";
    ASSERT_TRUE(PumpUntil([&] { return logic->CountWithPrefix(std::string(1, char(CMD_CLIENT_CONNECTED))) == 1; }))
        << "the link announces the connection to the logic";
    // The status bar's login picture stays once the link is up: the operator
    // logs in and out there.
    EXPECT_FALSE(mainWindow.Has(UM_SHOW_CONNECT_BUTTON, 0, 0)) << "the link-up hid the login picture";
}

TEST_F(Linking, ALostLinkIsNoticedAndReconnected) {
    logic = FakeLogic::Local();
    MakeDocument();
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
    // A judged curve on the screen, as the logic left it.
    logic->Send(*CurveCommand(0, 7, false, false));
    ASSERT_TRUE(PumpUntil([&] { return doc->m_ChannelData.m_spDisplayedRun[0] != nullptr; }));
    ASSERT_FALSE(doc->IsStarting());
    // Emptied so that the checks below see messages of the loss and not of the first connection.
    view.messages.clear();
    mainWindow.messages.clear();

    logic->DropClient();
    ASSERT_TRUE(PumpUntil([&] { return mainWindow.Has(UM_SHOW_CONNECT_BUTTON, 1, 0); }))
        << "the connect button was not shown";
    // Nothing of the lost logic stays on the screen as if it were live.
    EXPECT_TRUE(doc->IsStarting()) << "the main view shows the start-up text again";
    EXPECT_FALSE(doc->m_ChannelData.m_spDisplayedRun[0]) << "the last curve and its verdict are gone";
    EXPECT_GE(view.Count(UM_REFRESH_VIEW), 1) << "the view was not redrawn";
    EXPECT_TRUE(PumpUntil([&] { return mainWindow.Has(UM_REFRESH_STATUS_BAR, 0, 0); }))
        << "the status bar was not refreshed";
    ASSERT_TRUE(PumpUntil([&] { return logic->Connections() == 2 && doc->IsConnected(); }))
        << "the document did not connect again";
    logic->Send(*GuiRecord(0, 4));
    EXPECT_TRUE(PumpUntil([&] {
        // GuiRecord's second argument comes back in byte 13, so a 4 there shows that this very
        // record arrived over the new link.
        const ObjConfigPtr gui = doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI);
        return gui && gui->GetByte(13) == 4;
    })) << "the new link does not deliver";
    EXPECT_FALSE(doc->IsStarting()) << "the logic's first report ends the start-up text";
}

// The same log command switches the log view on and off: the first call sets m_nLogView to 1, the
// second puts it back to 0.
TEST_F(Linking, TheLogViewEndsTheLinkAndLeavingItReconnects) {
    logic = FakeLogic::Local();
    MakeDocument();
    ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    EXPECT_EQ(doc->m_ChannelData.m_nLogView, 1);
    EXPECT_FALSE(doc->ServerClient()) << "the log view has no server client";
    doc->SendCommand(std::make_shared<CCmdBase>(CMD_STATE_REQUEST));  // dropped without a client
    EXPECT_TRUE(view.Count(UM_OPEN_LOG_FILE) == 0);
    ASSERT_TRUE(PumpUntil([&] { return view.Count(UM_OPEN_LOG_FILE) == 1; }));
    // More than one step of the connect thread, which would have connected again by now if it
    // still tried.
    Pump(1200ms);
    EXPECT_EQ(logic->Connections(), 1) << "no reconnection while the log view lasts";

    doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
    EXPECT_EQ(doc->m_ChannelData.m_nLogView, 0);
    EXPECT_TRUE(PumpUntil([&] { return mainWindow.Has(UM_SET_WINDOW_MODE, 5, 0); }))
        << "the status bar stays in its log-viewing mode";
    EXPECT_TRUE(PumpUntil([&] { return logic->Connections() == 2 && doc->IsConnected(); }));
}

TEST_F(Linking, AViewerNeverConnects) {
    // The logic listens on purpose: zero connections then come from the viewer mode and not from a
    // missing peer. The probes below report a lone strivel process and no service, which means no
    // unit.
    logic = FakeLogic::Local();
    CCommDoc::Options o = OperatorOptions();
    o.probes.serviceExists = [] { return false; };
    o.probes.processNames = [] { return std::vector<std::string>{"strivel"}; };
    MakeDocument(o);
    EXPECT_TRUE(doc->IsViewerMode());
    Pump(1500ms);
    EXPECT_EQ(logic->Connections(), 0);
}

TEST_F(Linking, AMissingConverterOrMapperFailsTheStartWithOneMessage) {
    for (const char* which : {"converter", "mapper"}) {
        CCommDoc::Options o = OperatorOptions();
        (std::string(which) == "converter" ? o.converterModule : o.mapperModule) = "NoSuchModule";
        // Made directly because MakeDocument asserts that OnNewDocument succeeds, and here it has
        // to fail.
        CCommDoc d(o);
        int boxes = 0;
        std::string text;
        d.SetJumpPrompts(nullptr, [&](const std::string&, const std::string& t) {
            ++boxes;
            text = t;
        });
        EXPECT_FALSE(d.OnNewDocument()) << which;
        EXPECT_EQ(boxes, 1) << which;
        EXPECT_EQ(text, "Missing files, please contact Vexum Inc.") << which;
    }
}

TEST_F(Linking, TheFirewallRecordCountsSuccessfulSetUps) {
    // One start of the document: the record before it (empty means no file), the set-up probe's
    // answer, the record after it and the expected number of probe calls.
    struct Case {
        std::string before;
        bool setupResult;
        std::string after;
        int setups;
    };
    // A success takes the last byte from 2 to 3, at 3 no set-up is run, and a failure leaves the
    // record unchanged. A record starting with 1 ends like a missing one, as 02 01 01. The length
    // 3 is given because a literal such as 02 00 01 would otherwise end at its zero byte.
    const std::vector<Case> cases = {
        {std::string("\x02\x01\x02", 3), true, std::string("\x02\x01\x03", 3), 1},
        {std::string("\x02\x01\x03", 3), true, std::string("\x02\x01\x03", 3), 0},
        {std::string("\x02\x00\x01", 3), false, std::string("\x02\x00\x01", 3), 1},
        {std::string("\x01\x01\x05", 3), true, std::string("\x02\x01\x01", 3), 1},
        {std::string(), true, std::string("\x02\x01\x01", 3), 1},
    };
    testsupport::TempFolder program("strivel-program");
    for (const Case& c : cases) {
        std::filesystem::create_directories(program.Path() / "Data");
        const auto path = program.Path() / "Data" / "startup.txt";
        // The folder is shared by the cases, so the record of the case before must go.
        std::filesystem::remove(path);
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the document starts.
        if (!c.before.empty()) std::ofstream(path, std::ios::binary) << c.before;
        int setups = 0;
        CCommDoc::Options o = OperatorOptions();
        o.programFolder = program.Path();
        o.probes.firewallSetup = [&] { return ++setups, c.setupResult; };
        {
            // The block destroys the document before the record is read back, so nothing it writes
            // while closing is missed.
            CCommDoc d(o);
            ASSERT_TRUE(d.OnNewDocument());
            d.OnCloseDocument();
        }
        std::ifstream in(path, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(testsupport::Hex(after), testsupport::Hex(c.after)) << testsupport::Hex(c.before);
        EXPECT_EQ(setups, c.setups) << testsupport::Hex(c.before);
    }
}

// ---- what a peer sends that is not a sound command ----

struct Transport {
    friend std::ostream& operator<<(std::ostream& o, const Transport& c) { return o << c.name; }
    const char* name;
    bool tcp;
};

class FromAFakePeer : public Linking, public ::testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        Linking::SetUp();
        CCommDoc::Options o = OperatorOptions();
        if (GetParam().tcp) {
            logic = FakeLogic::Tcp();
            // With no module of this name to load, the document falls back to its own TCP client,
            // aimed at the port the fake logic listens on.
            o.linkModule = "LinkIPC-not-installed";
            o.tcpPort = logic->Port();
        } else {
            logic = FakeLogic::Local();
        }
        MakeDocument(o);
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
    }
    // Sends bytes, then a sound record whose arrival shows that the bytes before
    // it were handled. A frame cut short takes the bytes that follow it as its
    // own, so the record is sent again until one copy gets through.
    void SendThenSync(const std::string& bytes, uint8_t mark) {
        // The mark must differ from earlier ones: a stored record with the same mark would end the
        // wait before the bytes were handled. The record goes to channel 1 so that the one stored
        // for channel 0 stays untouched.
        ASSERT_TRUE(logic->SendRaw(bytes));
        bool arrived = false;
        for (const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
             !arrived && std::chrono::steady_clock::now() < end;) {
            ASSERT_TRUE(logic->Send(*GuiRecord(1, mark)));
            arrived = PumpUntil([&] {
                const ObjConfigPtr gui = doc->m_Config.Record(1, CObjConfigContainer::kSlotGUI);
                return gui && gui->GetByte(13) == mark;
            }, 200ms);
        }
        ASSERT_TRUE(arrived) << "the link did not survive";
    }
};

std::string Framed(const std::string& serialized) { return frame::Encode(serialized); }

// Overwrites the two 3-byte big-endian lengths after the start byte: 300 becomes 00 01 2C. The
// frame keeps its real size, so the lengths can lie.
std::string WithLengths(std::string f, uint32_t a, uint32_t b) {
    f[1] = char(a >> 16), f[2] = char(a >> 8), f[3] = char(a);
    f[4] = char(b >> 16), f[5] = char(b >> 8), f[6] = char(b);
    return f;
}

TEST_P(FromAFakePeer, GarbageAndLyingCommandsChangeNothing) {
    // What is stored before the garbage.
    logic->Send(*GuiRecord(0, 1));
    logic->Send(*DeviceRecord(1));
    logic->Send(*CurveCommand(0, 1));
    ASSERT_TRUE(PumpUntil([&] { return doc->m_ChannelData.m_spDisplayed[0]->size() == 1 && doc->HasUnitSettings(); }));
    // Kept as pointers: the checks below compare identity, so even a replacement with equal
    // content counts as a change.
    const ObjConfigPtr gui = doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI);
    const ObjConfigPtr device = doc->m_Config.m_spConfigDevice;

    const std::string curve = CurveCommand(0, 2)->Serialize();
    std::string curveOfChannel30 = curve;
    // This byte holds the channel plus one, hence 31 for channel 30.
    curveOfChannel30[1] = char(31);
    std::string guiShort = GuiRecord(0, 2)->Serialize().substr(0, 5);
    std::string guiLyingSize = GuiRecord(0, 2)->Serialize();
    guiLyingSize[2] = char(uint8_t(guiLyingSize[2]) + 10);
    CObjStoreLogFile file;
    file.m_strName = "a.set";
    file.m_strContent = "0123456789";
    std::string fileLying = file.Serialized();
    fileLying[fileLying.size() - 12] = char(0x7F);  // a content length far beyond the body
    std::string listLying("\x34\x01\xFF\x00\x05", 5);  // five entries announced, none there

    // The first three entries and the last are wrong as frames, so the frame cutter has to cope
    // with them. The others are well framed, and it is their content that must be refused. A frame
    // is 8 bytes longer than its content, so the third entry carries one right length and one of
    // 40.
    const std::vector<std::pair<const char*, std::string>> garbage = {
        {"bytes without a start byte", std::string("\x7F\x55\xAA\x00\x20\x33", 6)},
        {"a length below the smallest frame", std::string("\x01\x00\x00\x03\x00\x00\x03\x02\x25", 9)},
        {"length copies that differ", WithLengths(Framed(curve), uint32_t(curve.size() + 8), 40)},
        {"a truncated curve", Framed(curve.substr(0, 20))},
        {"a curve of channel 30", Framed(curveOfChannel30)},
        {"a curve code with no data", Framed(std::string(1, char(CMD_RUN_CURVE)))},
        {"a display record cut short", Framed(guiShort)},
        {"a display record with a lying size", Framed(guiLyingSize)},
        {"a unit settings code alone", Framed(std::string(1, char(CMD_CONFIG_DEVICE)))},
        {"a mode notice without its channel", Framed(std::string("\x14\x15", 2))},
        {"a file record that lies about its content", Framed(fileLying)},
        {"a log-file list that lies about its entries", Framed(listLying)},
        {"a document flag without its value", Framed(std::string("\x05\x01\x01", 3))},
        {"a truncated frame at the end of the chunk", Framed(curve).substr(0, 30)},
    };
    // Rises with each entry, from 10 to 23 for the fourteen, so no sync is satisfied by an earlier
    // record.
    uint8_t mark = 10;
    for (const auto& [what, bytes] : garbage) {
        SCOPED_TRACE(what);
        SendThenSync(bytes, mark++);
        EXPECT_EQ(doc->m_ChannelData.m_spDisplayed[0]->size(), 1u);
        EXPECT_EQ(doc->m_ChannelData.m_spBuffer[0]->size(), 1u);
        EXPECT_EQ(doc->m_Config.Record(0, CObjConfigContainer::kSlotGUI), gui);
        EXPECT_EQ(doc->m_Config.m_spConfigDevice, device);
        EXPECT_EQ(doc->GetCode5Value(), 0);
    }
    for (int c = 1; c < CCommDoc::kChannels; ++c) EXPECT_TRUE(doc->m_ChannelData.m_spDisplayed[c]->empty()) << c;
    // And a sound curve after all of it is still taken.
    logic->Send(*CurveCommand(0, 3));
    // Two are the curve sent before the garbage and this one, so no garbage curve was added late.
    EXPECT_TRUE(PumpUntil([&] { return doc->m_ChannelData.m_spDisplayed[0]->size() == 2; }));
}

TEST_P(FromAFakePeer, FramesSplitAndJoinedArriveOnceEach) {
    const std::string a = Framed(GuiRecord(2, 21)->Serialize());
    const std::string b = Framed(GuiRecord(3, 22)->Serialize());
    const std::string bare = Framed(std::string(1, char(CMD_STATE_REQUEST)));  // L = 9: no data
    ASSERT_EQ(bare.size(), 9u);
    // Cut after 10 bytes, past the lengths but inside the frame; the pause lets the piece arrive
    // on its own. The rest then comes in one chunk with two more frames.
    logic->SendRaw(a.substr(0, 10));
    Pump(50ms);
    logic->SendRaw(a.substr(10) + bare + b);
    // The record of channel 3 arrives if the frame without data before it was cut at its right
    // end.
    ASSERT_TRUE(PumpUntil([&] {
        const ObjConfigPtr g2 = doc->m_Config.Record(2, CObjConfigContainer::kSlotGUI);
        const ObjConfigPtr g3 = doc->m_Config.Record(3, CObjConfigContainer::kSlotGUI);
        return g2 && g3 && g2->GetByte(13) == 21 && g3->GetByte(13) == 22;
    }));
    EXPECT_EQ(doc->m_LatestRow[2].m_spGUI, doc->m_Config.Record(2, CObjConfigContainer::kSlotGUI));
}

INSTANTIATE_TEST_SUITE_P(Links, FromAFakePeer,
                         ::testing::Values(Transport{"LocalLink", false}, Transport{"TcpFallback", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
