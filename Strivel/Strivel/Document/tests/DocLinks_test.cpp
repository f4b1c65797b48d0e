// The quality-system link and the serial relay on the operator document:
// what the logic sends (curves, unit settings, display records, mode notices,
// generic replies) becomes records for the plant and frames on the relay, and
// the plant's requests run on the document's own thread. The link runs
// without its helper here: the test plays the helper on the link's queues.

#include "Strivel/Strivel/Document/tests/DocTestKit.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "Platform/SerialPort.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/Document/SerialRelay.h"

using namespace doctest;

namespace {

// The bytes after the head stay zero, so a short list still gives a full-length record:
// {HPX_DEVICE_STATE, 0, 0, 0, 1} sets offset 4 to 1. The list must not be longer than kRecordSize,
// since the loop has no bound of its own.
std::string Record20(std::initializer_list<uint8_t> head) {
    std::string r(hpx::kRecordSize, '\0');
    size_t i = 0;
    for (uint8_t b : head) r[i++] = char(b);
    return r;
}

// The braces build a payload of exactly two bytes, so a channel of 0 is kept as a byte and does
// not end the string.
CmdPtr Mode(uint8_t mode, uint8_t channel) { return std::make_shared<CCmdBase>(CMD_MODE, std::string{char(mode), char(channel)}); }

// The test body runs on the GUI thread, so the document makes progress there only while a pump
// call processes events.
class DocLinks : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The fake opens its listener before Local() returns, so the document finds something to
        // connect to when it starts.
        logic = FakeLogic::Local();
        doc = std::make_unique<CCommDoc>(OperatorOptions());
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
        // The fake accepts on its own thread, so the document's view of the connection alone does
        // not prove that both ends are up.
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
        link = doc->Periphery() ? doc->Periphery()->HPXLink() : nullptr;
        ASSERT_TRUE(link);
        EXPECT_FALSE(doc->IsHPXLinkOn()) << "no plant is configured";
        link->StartWithoutHelper();
        ASSERT_TRUE(doc->IsHPXLinkOn());
        // Start-up traffic is dropped here, so a test can count on Received() starting empty and
        // index its own commands from 0.
        EXPECT_TRUE(logic->ClearSentBy(*doc));
    }
    // The document must go first. The windows are declared after it and would otherwise be
    // destroyed before it, while it still holds pointers to them. The port variable is cleared so
    // that later tests in the same process do not inherit it.
    void TearDown() override {
        doc.reset();
        logic.reset();
        ::unsetenv("STRIVEL_COM1");
    }
    // Hands the command directly to the document, past the fake's socket, then runs events for 20
    // ms so that posted work can finish. Cases that expect no record rely on this wait.
    void Receive(const CmdPtr& cmd) {
        doc->OnReceive(cmd, 0, 0);
        Pump(20ms);
    }
    // Everything the document queued for the plant so far.
    std::vector<std::string> ToPlant() {
        // Reading empties the queue, so a call whose result is ignored serves to discard what
        // earlier steps left behind.
        std::vector<std::string> out;
        std::string r;
        while (link->Out().try_dequeue(r)) out.push_back(r);
        return out;
    }

    // Declared first, so it is set up before the logic and the document and is destroyed after
    // them.
    testsupport::IsolatedFolders folders;
    std::unique_ptr<FakeLogic> logic;
    std::unique_ptr<CCommDoc> doc;
    RecordingWindow mainWindow, view;
    // Owned by the document and not valid once TearDown has reset it.
    CHPXLink* link = nullptr;
};

// What the logic sends, and the records the plant gets for it, by variant.
struct LogicCase {
    // Gives gtest a readable name to print for the parameter in place of its raw bytes.
    friend std::ostream& operator<<(std::ostream& o, const LogicCase& c) { return o << c.name; }
    const char* name;
    uint8_t variant;
    // A function, so that the command is built while the test runs and not while gtest registers
    // the cases.
    std::function<CmdPtr()> command;
    // An empty list means that the plant must get nothing at all.
    std::vector<std::string> records;
};

class FromTheLogic : public DocLinks, public ::testing::WithParamInterface<LogicCase> {};

TEST_P(FromTheLogic, BecomesThePlantsRecords) {
    const LogicCase& c = GetParam();
    doc->m_nVariant = c.variant;
    ToPlant();
    Receive(c.command());
    // Comparing whole lists checks the number, order and every byte of the records, so an extra
    // record fails too.
    EXPECT_EQ(ToPlant(), c.records);
}

// The output number goes to offset 1 and the state to offset 4; the bytes between stay zero.
std::string Output(uint8_t output, uint8_t state) {
    std::string r = Record20({HPX_SET_OUTPUT, output});
    r[4] = char(state);
    return r;
}

// In the output case 0x103 must come out as 0x03, the low byte alone. The channel number reply is
// a two-byte record without padding. In the device state records offset 1 holds the group and
// offset 4 is 0 for connected, 1 for disconnected. The case names become part of the test names,
// so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromTheLogic,
    ::testing::Values(
        LogicCase{"OutputReply", 4, [] { return RecordCmd(CObjCmdGeneric(GEN_SET_OUTPUT, 0x103, 1, 0, 0)); },
                  {Output(0x03, 1)}},
        LogicCase{"ChannelNumberReply", 4, [] { return RecordCmd(CObjCmdGeneric(std::string("7"))); },
                  {std::string{char(HPX_REQUEST_CHANNEL_NUMBER), '7'}}},
        LogicCase{"OtherGenericReplySaysNothing", 2, [] { return RecordCmd(CObjCmdGeneric(GEN_ECHO_REPLY)); }, {}},
        LogicCase{"DeviceConnectedInVariant2", 2, [] { return Mode(MODE_LOGIC_CONNECTED, 1); },
                  {Record20({HPX_DEVICE_STATE, 1})}},
        LogicCase{"DeviceDisconnectedInVariant2", 2, [] { return Mode(MODE_LOGIC_DISCONNECTED, 0); },
                  {Record20({HPX_DEVICE_STATE, 0, 0, 0, 1})}},
        LogicCase{"DeviceStateOtherwiseUntold", 4, [] { return Mode(MODE_LOGIC_CONNECTED, 0); }, {}},
        LogicCase{"InputStatusInVariant2", 2, [] { return Mode(MODE_IO_INPUTS, 5); },
                  {Record20({HPX_INPUT_STATUS, 0, 0, 0, 5})}},
        LogicCase{"InputStatusOtherwiseUntold", 1, [] { return Mode(MODE_IO_INPUTS, 5); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocLinks, DeviceMarksFollowTheModeNoticesAndAnswerTheStatusRequest) {
    Receive(Mode(MODE_LOGIC_CONNECTED, 0));
    // Whatever the notice itself queued is dropped, so only the answers to the two requests are
    // compared below.
    ToPlant();
    // The second byte picks the group that is asked about.
    link->In().enqueue(std::string{char(HPX_REQUEST_STATUS), 0});
    link->In().enqueue(std::string{char(HPX_REQUEST_STATUS), 1});
    ASSERT_TRUE(PumpUntil([&] { return link->Out().size_approx() >= 2; }));
    EXPECT_EQ(ToPlant(), (std::vector<std::string>{Record20({HPX_DEVICE_STATE, 0}),
                                                    Record20({HPX_DEVICE_STATE, 1, 0, 0, 1})}))
        << "group 0 reported connected, group 1 never";
}

TEST_F(DocLinks, CurveInformationByVariant) {
    struct Case {
        uint8_t variant;
        bool autoInfo;
        std::optional<uint8_t> code;  // of the record for a run curve; none: nothing
    };
    // Raised before each use, so every curve carries a new counter and peak and none looks like a
    // repeat of the one before.
    int marker = 1;
    // Variants 1 and 2 report a run curve without being asked to, each with its own record code;
    // variant 4 does so only when automatic information is on.
    for (const Case& c : {Case{1, false, HPX_CURVE_SUMMARY}, Case{2, false, HPX_NEW_CURVE_INFO},
                          Case{4, false, std::nullopt}, Case{4, true, HPX_NEW_CURVE_INFO}}) {
        SCOPED_TRACE("variant " + std::to_string(c.variant) + (c.autoInfo ? " with automatic information" : ""));
        doc->m_nVariant = c.variant;
        link->m_bAutoCurveInfo = c.autoInfo ? 1 : 0;
        ToPlant();
        Receive(CurveCommand(0, ++marker));
        const auto records = ToPlant();
        if (!c.code) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        // Fatal on purpose: the lines below index the first record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(uint8_t(records[0][0]), *c.code);
        EXPECT_EQ(records[0].size(), hpx::kCurveInfoSize);
        EXPECT_EQ(records[0][1], 0) << "channel 0";
    }
}

TEST_F(DocLinks, UnitReadyOnceAndTheDisplayMarkFollowsTheChannelUse) {
    Receive(DeviceRecord(1));
    Receive(DeviceRecord(1));
    const auto records = ToPlant();
    ASSERT_EQ(records.size(), 1u) << "the first unit settings record only";
    EXPECT_EQ(records[0], Record20({HPX_UNIT_READY}));

    // The index counts from 0, so this switches off channel 2 and leaves its neighbours as they
    // were.
    link->m_bChannelUse[1] = 0;
    Receive(GuiRecord(0, 1));
    Receive(GuiRecord(1, 1));
    Receive(GuiRecord(2, 1));
    const auto gui = [&](int c) { return doc->m_Config.Record(c, CObjConfigContainer::kSlotGUI); };
    ASSERT_TRUE(gui(0) && gui(1) && gui(2));
    EXPECT_EQ(gui(0)->GetByte(1), 0) << "channel 1 in use";
    EXPECT_EQ(gui(1)->GetByte(1), 1) << "channel 2 switched off by the plant";
}

// Plant records are handled on the document's thread, in order, and reach the logic.
TEST_F(DocLinks, PlantRequestsReachTheLogicInOrder) {
    link->In().enqueue(std::string(1, char(HPX_REQUEST_CHANNEL_NUMBER)));
    // The values sit at offsets 4 and 8 of the record and must arrive as value[0] = 2 and value[1]
    // = 1 of the generic command.
    std::string output = Record20({HPX_SET_OUTPUT});
    output[4] = 2;
    output[8] = 1;
    link->In().enqueue(output);
    ASSERT_TRUE(PumpUntil([&] { return logic->Received().size() >= 2; }));
    const auto sent = logic->Received();
    CObjCmdGeneric first, second;
    // The record starts behind the first three bytes of the serialised command, so these are
    // skipped in both the pointer and the length.
    ASSERT_TRUE(first.Deserialize(reinterpret_cast<const uint8_t*>(sent[0].data()) + 3, uint32_t(sent[0].size() - 3)));
    ASSERT_TRUE(second.Deserialize(reinterpret_cast<const uint8_t*>(sent[1].data()) + 3, uint32_t(sent[1].size() - 3)));
    EXPECT_EQ(first.m_nSubCommand, GEN_CHANNEL_NUMBER);
    EXPECT_EQ(second.m_nSubCommand, GEN_SET_OUTPUT);
    EXPECT_EQ(second.m_Values.value[0], 2);
    EXPECT_EQ(second.m_Values.value[1], 1);
}

// The relay copies curves to the port: a reference as it came, a run curve's
// points in the channel's display unit, as whole numbers.
TEST_F(DocLinks, RelayCopiesCurvesInTheDisplayUnit) {
    // The test reads one end of this terminal while the document opens the other by its path. The
    // variable has to be set before OpenSerialLink, and the terminal must outlive the open link.
    platform::PseudoTerminal line;
    std::string error;
    ASSERT_TRUE(line.Open(&error)) << error;
    ::setenv("STRIVEL_COM1", line.Path().c_str(), 1);
    doc->OpenSerialLink(true);
    ASSERT_TRUE(doc->IsSerialLinkOpen());
    EXPECT_TRUE(PumpUntil([&] { return view.Has(UM_TOOLS_STATUS_4, 1, 0); }));

    struct Case {
        const char* what;
        double scale, offset, factor;
    };
    int marker = 10;
    // For the point 30 the cases give 30 * 1 + 0.5, cut to 30; 30 * 0.5 + 0.5 = 15.5, cut to 15
    // with the offset 5 ignored; and (60 - 30) * 0.5 + 0.5 = 15.5, cut to 15.
    for (const Case& c : {Case{"scale 2, offset 0: the factor alone", 2.0, 0.0, 1.0},
                          Case{"scale 1: the factor alone", 1.0, 5.0, 0.5},
                          Case{"scale, offset and factor", 2.0, -30.0, 0.5}}) {
        SCOPED_TRACE(c.what);
        CObjConfigGUI display;
        display.Reset();
        display.m_nIndex = 0;
        display.SetDouble(10, c.scale);
        display.SetDouble(11, c.offset);
        display.m_Block.forceConversion = c.factor;
        display.m_Block.useSecondConversion = 0;
        // The display record must be in place before the curve arrives, because the curve is
        // converted with the channel's current settings.
        Receive(RecordCmd(display));
        const CmdPtr cmd = CurveCommand(0, ++marker);
        Receive(cmd);

        std::string got;
        uint8_t buffer[4096];
        std::optional<CObjCurveVZK> sent;
        // A frame may come in several pieces, so they are collected until the announced length is
        // reached. An unreadable curve also ends the wait and leaves sent empty, which the
        // assertion below reports.
        PumpUntil([&] {
            const int n = line.Read(buffer, sizeof buffer, 5);
            if (n > 0) got.append(reinterpret_cast<char*>(buffer), size_t(n));
            if (got.size() < relay::kHeaderLength) return false;
            uint32_t length = 0;
            // The length is in bytes 1 to 4, highest first, and counts the header too: 0, 0, 1, 44
            // means 300 bytes in all.
            for (size_t i = 1; i <= 4; ++i) length = length << 8 | uint8_t(got[i]);
            if (got.size() < length) return false;
            CObjCurveVZK curve;
            const std::string body = got.substr(relay::kHeaderLength, length - relay::kHeaderLength);
            if (curve.ReadFrom({reinterpret_cast<const uint8_t*>(body.data()), body.size()})) sent = curve;
            return true;
        });
        ASSERT_TRUE(sent) << "no run curve on the port";
        ASSERT_EQ(sent->Count(), 20);
        const bool plain = c.scale == 1.0 || c.offset == 0.0;
        for (int i = 0; i < 20; ++i) {
            const double p = i * 10.0;
            // Adding 0.5 before the cut rounds to the nearest whole number. In the full conversion
            // negatives become 0: the point 0 gives (0 - 30) * 0.5 + 0.5 = -14.5 and so 0, while
            // 20 gives 5.5 and so 5.
            double v = plain ? p * c.factor + 0.5 : (p * c.scale + c.offset) * c.factor + 0.5;
            if (!plain && v < 0) v = 0;
            EXPECT_EQ(sent->m_Points[size_t(i)], std::trunc(v)) << "point " << i;
        }
    }

    // A reference goes as it came.
    const CmdPtr learn = CurveCommand(0, 40, true);
    Receive(learn);
    std::string got;
    uint8_t buffer[4096];
    const std::string expected = relay::Encode(learn->Serialize());
    PumpUntil([&] {
        const int n = line.Read(buffer, sizeof buffer, 5);
        if (n > 0) got.append(reinterpret_cast<char*>(buffer), size_t(n));
        return got.size() >= expected.size();
    });
    EXPECT_EQ(got, expected);

    doc->OpenSerialLink(false);
    EXPECT_FALSE(doc->IsSerialLinkOpen());
}

}  // namespace
