// The quality-system worker's answers, against a fake document.

#include "Strivel/Strivel/Document/HPXLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "Platform/AtomicFile.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Strivel/Strivel/Document/tests/FakeDocument.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"

namespace {

using namespace std::chrono_literals;

// Builds a record from byte values. The size can only lengthen it with zeros; a record already
// longer keeps its bytes.
std::string Rec(std::initializer_list<int> bytes, size_t size = 0) {
    std::string r;
    for (int b : bytes) r.push_back(char(b));
    if (r.size() < size) r.resize(size, '\0');
    return r;
}

// Writes the number with its low byte first and lengthens the record if it ends too early. For
// example, 80 at offset 4 gives the bytes 80, 0, 0, 0 at 4 to 7.
void Put32(std::string& r, size_t at, uint32_t v) {
    if (r.size() < at + 4) r.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) r[at + i] = char(uint8_t(v >> (8 * i)));
}

// A 20-byte received record with 32-bit numbers at 4, 8, 12 and 16.
std::string Rec20(uint8_t code, uint8_t b1, uint8_t b2, uint32_t d4 = 0, uint32_t d8 = 0, uint32_t d12 = 0,
                  uint32_t d16 = 0) {
    std::string r = Rec({code, b1, b2}, 20);
    Put32(r, 4, d4);
    Put32(r, 8, d8);
    Put32(r, 12, d12);
    Put32(r, 16, d16);
    return r;
}

// An ack is just two bytes, whereas an error is padded to the full record size, 20 bytes unless
// the variant asks for another.
std::string Ack(uint8_t code) { return Rec({HPX_ACK, code}); }
std::string Error(uint8_t error, size_t size = 20) { return Rec({HPX_ERROR, error}, size); }

// Most tests call HandleRecord directly on the test's own thread, so answers and effects on the
// document can be checked at once, without waiting.
class HPXLinkTest : public ::testing::Test {
protected:
    // A link that was not started drops what it is told to queue, so without this Sent would stay
    // empty.
    void SetUp() override { link.StartWithoutHelper(); }

    // Every record queued for the plant so far.
    std::vector<std::string> Sent() {
        // Taking the records empties the queue, so each call returns what was queued since the one
        // before. Tests rely on this to check one step at a time.
        std::vector<std::string> out;
        std::string r;
        while (link.Out().try_dequeue(r)) out.push_back(r);
        return out;
    }

    // The document must be declared before the link, which is built on it: members are destroyed
    // in reverse order, so the link goes first.
    FakeDocument doc;
    CHPXLink link{doc};
};

TEST_F(HPXLinkTest, UnknownCodeIsErrorOneSizedByTheVariantAndChangesNothing) {
    // Code 5 has no meaning to the link. Variants 0 to 2 get the usual 20-byte error, variant 3
    // one of 74 bytes.
    for (auto [variant, size] : {std::pair<uint8_t, size_t>{0, 20}, {1, 20}, {2, 20}, {3, 74}}) {
        link.SetVariant(variant);
        link.HandleRecord(Rec({5, 1, 2, 3}));
        EXPECT_EQ(Sent(), std::vector<std::string>{Error(HPX_ERROR_UNKNOWN_CODE, size)}) << int(variant);
    }
    EXPECT_TRUE(doc.records.empty());
    EXPECT_TRUE(doc.commands.empty());
    EXPECT_TRUE(doc.messages.empty());
    EXPECT_EQ(doc.refreshes, 0);
}

TEST_F(HPXLinkTest, BadChecksumIsErrorTwo) {
    link.HandleRecord(Rec({HPX_BAD_CHECKSUM}));
    EXPECT_EQ(Sent(), std::vector<std::string>{Error(HPX_ERROR_BAD_CHECKSUM)});
}

// The ack follows a refusal as well, after the error record, so it shows that the record arrived
// and not that the lock was accepted.
TEST_F(HPXLinkTest, LockChecksItsParametersAndAlwaysAcks) {
    struct Case {
        const char* name;
        std::string record;
        bool accepted;
    };
    // Byte 1 and the number at 8 are refused when they are 2. The number at 4 is taken as signed:
    // 0xFFFFFFFF counts as -1 and passes.
    const Case cases[] = {
        {"channel byte 2", Rec({HPX_LOCK, 2}, 20), false},
        {"unlock channel 2", Rec20(HPX_LOCK, 1, 0, 1, 1), true},
        {"state 2", Rec20(HPX_LOCK, 0, 0, 0, 2), false},
        {"negative index is below 1", Rec20(HPX_LOCK, 0, 0, uint32_t(-1), 0), true},
    };
    for (const Case& c : cases) {
        doc.generics.clear();
        link.HandleRecord(c.record);
        if (c.accepted) {
            EXPECT_EQ(Sent(), std::vector<std::string>{Ack(HPX_LOCK)}) << c.name;
            ASSERT_EQ(doc.generics.size(), 1u) << c.name;
            EXPECT_EQ(doc.generics[0].m_nSubCommand, GEN_ALARM_OUTPUTS);
            // Byte 1 of the record is handed on unchanged as the first value.
            EXPECT_EQ(doc.generics[0].m_Values.value[0], uint8_t(c.record[1]));
        } else {
            EXPECT_EQ(Sent(), (std::vector<std::string>{Error(HPX_ERROR_LOCK_PARAMETERS), Ack(HPX_LOCK)})) << c.name;
            EXPECT_TRUE(doc.generics.empty()) << c.name;
        }
    }
}

// The first piece of a part: data flag, the two lengths, then data from byte 20.
std::string PartHead(uint32_t a, uint32_t b, size_t dataBytes, uint8_t dataFlag = 1) {
    // The whole part is 20 bytes of head plus both lengths. The data appended here may be shorter
    // than the lengths promise, which is how a test makes a part that needs more pieces.
    std::string r = Rec({HPX_LOAD_PART, 0, 0, dataFlag}, 20);
    Put32(r, 4, a);
    Put32(r, 8, b);
    r.append(dataBytes, 'h');
    return r;
}

TEST_F(HPXLinkTest, PartInThreePiecesIsImportedOnceWhole) {
    const std::string first = PartHead(10, 40, 10);  // 70 bytes in all
    // The head brings 30 of the 70 bytes and these two bring 20 each, so the part is complete with
    // the third and not before. The 'x' makes the last piece differ from the second, so a wrong
    // order would show.
    const std::string second = Rec({HPX_LOAD_PART}, 20), third = Rec({HPX_LOAD_PART, 'x'}, 20);
    link.HandleRecord(first);
    link.HandleRecord(second);
    EXPECT_TRUE(doc.generics.empty());
    link.HandleRecord(third);
    ASSERT_EQ(doc.generics.size(), 1u);
    EXPECT_EQ(doc.generics[0].m_nSubCommand, GEN_RECORDS_IMPORT);
    // The pieces are joined as they came, with the code bytes of the later ones still in place.
    EXPECT_EQ(doc.generics[0].m_strText1, first + second + third);

    // The next piece starts a new part.
    const std::string whole = PartHead(0, 0, 0);
    link.HandleRecord(whole);
    // With both lengths 0 the head is a complete part by itself. Had bytes of the first part been
    // left over, they would appear in front of it here.
    ASSERT_EQ(doc.generics.size(), 2u);
    EXPECT_EQ(doc.generics[1].m_strText1, whole);
    // Neither part is acknowledged through the link.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(HPXLinkTest, PartWithoutDataWarnsAndAnOversizePartIsRefused) {
    link.HandleRecord(PartHead(0, 0, 0, 0));
    // A data flag of 0 leads to a warning in the main window instead of an import.
    EXPECT_EQ(doc.messages, (std::vector<WindowMessage>{{WindowMessage::MainWindow, UM_PROCESS_WARNING, 2008, 0, {}}}));
    EXPECT_TRUE(doc.generics.empty());

    // Lengths whose sum would wrap a 32-bit total.
    link.HandleRecord(PartHead(0xFFFFFFF0u, 0x20, 0));
    // In 32 bits, 0xFFFFFFF0 + 0x20 is 0x10, so a wrapped total would pass for a tiny part that is
    // nearly complete.
    EXPECT_TRUE(doc.generics.empty());
    const std::string whole = PartHead(2, 0, 2);
    // The refused head must leave nothing behind, or these bytes would be added to it and not
    // imported on their own.
    link.HandleRecord(whole);
    ASSERT_EQ(doc.generics.size(), 1u);
    EXPECT_EQ(doc.generics[0].m_strText1, whole);
}

// How a region is scaled depends on its method. Method 100 derives the upper limit from the lower
// limit, while method 1 derives both limits from its weight and its negative factor.
TEST_F(HPXLinkTest, OverallToleranceScalesEveryRegion) {
    auto post = std::make_shared<CObjConfigPostAnalysis>(0);
    auto& b = post->m_Block;
    b.method[0] = 100;
    b.lowerLimit[0] = 2000;
    b.method[1] = 1;
    b.cdaWeight[1] = 30;
    b.cdaNegFactor[1] = 40;
    b.method[2] = 100;
    b.lowerLimit[2] = 60000;  // 60 x 50 does not fit 16 bits: held at the largest value
    doc.post[0] = post;
    link.SetVariant(2);

    link.HandleRecord(Rec20(HPX_SET_OVERALL_TOLERANCE, 0, 0, 50));
    EXPECT_EQ(b.cdaLimit, 50);
    // With method 100 the upper limit is a thousandth of the lower limit times the tolerance: 2000
    // / 1000 x 50 = 100.
    EXPECT_EQ(b.upperLimit[0], 100);
    // With method 1 the factors count as percentages: 30 x 50 / 100 = 15 above and 40 x 50 / 100 =
    // 20 below.
    EXPECT_EQ(b.upperLimit[1], 15);
    EXPECT_EQ(b.lowerLimit[1], 20);
    EXPECT_EQ(b.upperLimit[2], 3000);
    // The complete post-analysis record is sent after the change, not just the changed limits.
    EXPECT_EQ(doc.frames, std::vector<std::string>{post->Serialized()});
    // The answer to the plant is not an ack but the channel's value, with the new tolerance at
    // byte 4.
    std::string value = Rec({HPX_CHANNEL_VALUE, 0}, 20);
    Put32(value, 4, 50);
    EXPECT_EQ(Sent(), std::vector<std::string>{value});

    link.HandleRecord(Rec20(HPX_SET_OVERALL_TOLERANCE, 0, 0, 65535));
    // 60 x 65535 is far beyond 16 bits, so the limit stops at 65535 and does not wrap to a small
    // tolerance.
    EXPECT_EQ(b.upperLimit[2], 65535);
    // A channel beyond the unit's, or one without its record, changes nothing.
    link.HandleRecord(Rec20(HPX_SET_OVERALL_TOLERANCE, 25, 0, 10));
    link.HandleRecord(Rec20(HPX_SET_OVERALL_TOLERANCE, 1, 0, 10));
    // One frame came from the tolerance of 50 and one from 65535; the last two records added none.
    EXPECT_EQ(doc.frames.size(), 2u);
}

TEST_F(HPXLinkTest, PeakToleranceSetsRegionThreeOfThePeakMethod) {
    auto post = std::make_shared<CObjConfigPostAnalysis>(1);
    post->m_Block.method[2] = 1;
    doc.post[1] = post;
    // The number at 4 is the upper limit and the one at 8 the lower. They go to index 2, the third
    // region.
    link.HandleRecord(Rec20(HPX_SET_PEAK_TOLERANCE, 1, 0, 120, 80));
    EXPECT_EQ(post->m_Block.upperLimit[2], 120);
    EXPECT_EQ(post->m_Block.lowerLimit[2], 80);
    post->m_Block.method[2] = 5;
    link.HandleRecord(Rec20(HPX_SET_PEAK_TOLERANCE, 1, 0, 1, 1));
    // Method 5 is not the peak method, so the limits keep their earlier values.
    EXPECT_EQ(post->m_Block.upperLimit[2], 120);
    EXPECT_EQ(doc.frames.size(), 2u);  // sent in any case
}

TEST_F(HPXLinkTest, SetupCycles) {
    struct Case {
        const char* name;
        uint8_t b1;
        uint32_t flags, cycles;
        bool acts;
        int toolModeEnds;
        uintptr_t wParam;
        intptr_t lParam;
    };
    // The posted wParam is the low byte of the flags, plus 8 when byte 1 is 1: 6 + 8 = 14, and
    // 0x102 becomes 2. With no cycles the flags decide: 0 ends the tool mode, still posts the
    // message and acks, while 1 is passed over.
    const Case cases[] = {
        {"flags 1 and no cycles do nothing", 0, 1, 0, false, 0, 0, 0},
        {"no flags and no cycles end the tool mode", 0, 0, 0, true, 1, 0, 0},
        {"byte 1 adds 8", 1, 6, 5, true, 0, 14, 5},
        {"only the low byte of the flags", 0, 0x102, 3, true, 0, 2, 3},
    };
    for (const Case& c : cases) {
        doc.messages.clear();
        doc.toolModeEnds = 0;
        link.HandleRecord(Rec20(HPX_SET_SETUP_CYCLES, c.b1, 0, c.flags, c.cycles));
        EXPECT_EQ(doc.toolModeEnds, c.toolModeEnds) << c.name;
        // A record that does nothing is not acknowledged either, unlike a refused lock.
        if (!c.acts) {
            EXPECT_TRUE(doc.messages.empty()) << c.name;
            EXPECT_TRUE(Sent().empty()) << c.name;
            continue;
        }
        EXPECT_EQ(doc.messages,
                  (std::vector<WindowMessage>{{WindowMessage::FirstView, UM_RUN_SETUP_MODE, c.wParam, c.lParam, {}}}))
            << c.name;
        EXPECT_EQ(Sent(), std::vector<std::string>{Ack(HPX_SET_SETUP_CYCLES)}) << c.name;
    }
}

TEST_F(HPXLinkTest, VersionCarriesUnitNameAndProgramVersion) {
    link.HandleRecord(Rec({HPX_VERSION}));
    // Each text follows a byte with its length. Without unit settings the name has length 0 and no
    // bytes, and the program version comes straight after.
    EXPECT_EQ(Sent(), std::vector<std::string>{Rec({3, 0, 5, 7}) + "1.0.0.1"});

    doc.unit = std::make_shared<CObjConfigDevice>();
    doc.unit->SetString(1, "Line 4");
    link.HandleRecord(Rec({HPX_VERSION}));
    EXPECT_EQ(Sent(), std::vector<std::string>{Rec({3, 6}) + "Line 4" + Rec({5, 7}) + "1.0.0.1"});
}

// The unit settings are the condition: without them the record gets no answer at all, not even an
// error.
TEST_F(HPXLinkTest, ConnectedReportsReadinessOnlyWithUnitSettings) {
    link.SetVariant(2);
    link.HandleRecord(Rec({HPX_CONNECTED}));
    EXPECT_TRUE(Sent().empty());

    doc.unit = std::make_shared<CObjConfigDevice>();
    doc.connected[0] = false;
    link.HandleRecord(Rec({HPX_CONNECTED}));
    std::string device = Rec({HPX_DEVICE_STATE, 0}, 20);
    Put32(device, 4, 1);
    // The ready record comes first, then the state of channel 0, which carries 1 at byte 4 because
    // the channel is not connected. The exact comparison also shows that no other channel is
    // reported.
    EXPECT_EQ(Sent(), (std::vector<std::string>{Rec({HPX_UNIT_READY}, 20), device}));
    // Reporting the unit as ready also sets the status mark.
    EXPECT_EQ(link.m_bStatusSent, 1);
}

// The markers 12, 3 and 4 are the channel's counters, and the first two add up to the 15 in the
// curve text. The curve number is 77 so that a text using it can be told from one using the sum.
std::shared_ptr<CObjCurveVZK> RunCurve(int channel) {
    auto c = std::make_shared<CObjCurveVZK>(channel, 0);
    c->m_Block.timeStamp = 1700000000;  // 22:13 14/11/2023 UTC
    c->SetMarker1(12);
    c->SetMarker2(3);
    c->m_Block.marker3.value = 4;
    c->m_Block.peak = 250.4f;
    c->m_Block.positive[0] = 125;
    c->m_Block.upperLimit[0] = 300;
    c->m_Block.curveNumber = 77;
    c->m_Block.sigma[0] = 1.5f;
    return c;
}

// Byte 2 is the action. Action 0 asks for the curve itself, and the curve record is then the
// reply, without an ack.
TEST_F(HPXLinkTest, CurveInformationRecords) {
    // Neither curve: nothing, and no ack.
    link.HandleRecord(Rec({HPX_REQUEST_CURVE_INFO, 0, 0}));
    EXPECT_TRUE(Sent().empty());
    // Actions 1 and 2 switch the automatic information and only ack.
    link.HandleRecord(Rec({HPX_REQUEST_CURVE_INFO, 0, 1}));
    EXPECT_EQ(link.m_bAutoCurveInfo, 1);
    link.HandleRecord(Rec({HPX_REQUEST_CURVE_INFO, 0, 2}));
    EXPECT_EQ(link.m_bAutoCurveInfo, 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Ack(HPX_REQUEST_CURVE_INFO), Ack(HPX_REQUEST_CURVE_INFO)}));

    auto post = std::make_shared<CObjConfigPostAnalysis>(0);
    post->m_Block.method[0] = 100;
    doc.post[0] = post;
    doc.run[0] = RunCurve(0);
    auto display = MakeDisplay(0);
    display->m_Block.forceConversion = 2.0;
    display->m_Block.forceConversion2 = 2.0;
    doc.display[0] = display;

    link.HandleRecord(Rec({HPX_REQUEST_CURVE_INFO, 0, 0}));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Two bytes of head, then a text field of 100 bytes filled up with zeros.
    EXPECT_EQ(sent[0].size(), 102u);
    EXPECT_EQ(sent[0][0], char(HPX_NEW_CURVE_INFO));
    // The search for the end starts at byte 2 because the channel in byte 1 is itself 0. In the
    // text, the peak is 250.4 x 2.0 = 500.8, rounded to 501, and 125 and 300 are tenths, giving
    // 12.5 and 30.0.
    EXPECT_EQ(sent[0].substr(2, sent[0].find('\0', 2) - 2), "22:13 14/11/2023,15,501,12.5,30.0,0.0,0.0,0.0,0.0,PASS");

    // Variant 1 asks for the summary.
    link.SetVariant(1);
    link.HandleRecord(Rec({HPX_REQUEST_CURVE_INFO, 0, 0}));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], char(HPX_CURVE_SUMMARY));
    // The summary puts the curve number 77 where the plain text has the sum 15. It adds 77 again,
    // the second marker 3, the sigma 1.50 and the mode.
    EXPECT_EQ(sent[0].substr(2, sent[0].find('\0', 2) - 2),
              "22:13 14/11/2023,77,501,12.5,30.0,0.0,0.0,0.0,0.0,PASS,77,3,1.50,Run");
}

TEST_F(HPXLinkTest, CurveTexts) {
    const auto run = RunCurve(0);
    CObjConfigPostAnalysis cdaL(0);
    cdaL.m_Block.method[0] = 5;
    run->m_Block.cdaL = 42;
    run->m_Block.status[1] = 2;
    struct Case {
        const char* name;
        bool reference, summary;
        const CObjConfigPostAnalysis* post;
        std::string text;
    };
    // A run cannot be described without its post-analysis record, but a reference can: its values
    // are zeros and its result is Learning, or empty in the summary. Without a display record the
    // peak is not converted, so 250.4 reads 250, and a CDA-L of 42 reads 4.2.
    const Case cases[] = {
        {"run without post-analysis", false, false, nullptr, "No Run Curve"},
        {"method 5 shows the CDA-L", false, false, &cdaL, "22:13 14/11/2023,15,250,4.2,30.0,0.0,0.0,0.0,0.0,FAIL"},
        {"reference", true, false, nullptr, "22:13 14/11/2023,0,0,0,0,0,0,0,0,Learning"},
        {"reference summary", true, true, nullptr, "22:13 14/11/2023,0,0,0,0,0,0,0,0,,77,0,0,Learn"},
    };
    for (const Case& c : cases) EXPECT_EQ(HPXCurveText(*run, c.reference, c.summary, c.post, nullptr), c.text) << c.name;
}

TEST_F(HPXLinkTest, CurveTextIsCutToOneHundredBytes) {
    auto post = std::make_shared<CObjConfigPostAnalysis>(0);
    doc.post[0] = post;
    auto run = RunCurve(0);
    run->m_Block.peak = 3.0e38f;  // a peak of 39 digits makes the text longer than the record holds
    run->m_Block.curveNumber = -2000000000;
    run->m_Block.marker2.value = 0xFFFFFF;
    run->m_Block.sigma[0] = -3.0e38f;
    doc.run[0] = run;
    const std::string text = HPXCurveText(*run, false, true, post.get(), nullptr);
    // Makes sure the values really give a text that is too long; otherwise the cut would not be
    // tested.
    ASSERT_GT(text.size(), 100u);
    link.QueueHPXCurveInfo(0, 0, 1);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 102u);
    // A cut text fills all 100 bytes, so no zero closes it and a reader has to go by the record's
    // length.
    EXPECT_EQ(sent[0].substr(2), text.substr(0, 100));
}

// The channels are switched whatever the unit mode. Just the relearn depends on it, so a refusal
// does not undo the switching.
TEST_F(HPXLinkTest, ChannelConfigSwitchesChannelsAndRefusesRelearnOutsideUnitModeTwo) {
    doc.display[0] = MakeDisplay(0);
    doc.display[1] = MakeDisplay(1);
    doc.unitMode = 3;
    // The numbers at 4 and 8 are the switches of channels 1 and 2: here the first is off and the
    // second on.
    link.HandleRecord(Rec20(HPX_SET_CHANNEL_CONFIG, 0, 0, 0, 1, 1));
    // The display record stores the opposite of m_bChannelUse: its byte 1 is 1 for a channel
    // switched off.
    EXPECT_EQ(doc.display[0]->GetByte(1), 1);
    EXPECT_EQ(doc.display[1]->GetByte(1), 0);
    EXPECT_EQ(link.m_bChannelUse[0], 0);
    EXPECT_EQ(link.m_bChannelUse[1], 1);
    EXPECT_EQ(doc.messages, (std::vector<WindowMessage>{{WindowMessage::FirstView, UM_CHANNEL_STATE, 0, 0, {}}}));
    EXPECT_EQ(doc.frames, (std::vector<std::string>{doc.display[0]->Serialized(), doc.display[1]->Serialized()}));
    EXPECT_EQ(Sent(), std::vector<std::string>{Error(HPX_ERROR_RELEARN_ALL)});
    EXPECT_EQ(doc.refreshes, 1);

    doc.unitMode = 2;
    link.HandleRecord(Rec20(HPX_SET_CHANNEL_CONFIG, 0, 0, 1, 1, 1));
    // In unit mode 2 the relearn is passed on as a generic record, and no error goes to the plant.
    ASSERT_EQ(doc.generics.size(), 1u);
    EXPECT_EQ(doc.generics[0].m_nSubCommand, GEN_RELEARN_ALL);
    EXPECT_TRUE(Sent().empty());
}

// Byte 2 is 1 to enable process data and 0 to disable it. Disabling sends MODE_CHANNEL_ON and
// enabling sends MODE_CHANNEL_OFF, so the mode names read the wrong way round against the request.
TEST_F(HPXLinkTest, ProcessDataPairsEnableWithChannelOff) {
    link.HandleRecord(Rec({HPX_PROCESS_DATA, 5, 0}));  // channel byte 5 acts on channel index 0
    EXPECT_EQ(link.m_bProcessDataOff[0], 1);
    link.HandleRecord(Rec({HPX_PROCESS_DATA, 1, 1}));
    EXPECT_EQ(link.m_bProcessDataOff[1], 0);
    EXPECT_EQ(doc.commands, (std::vector<std::string>{CCmdMode(MODE_CHANNEL_ON, 0).Serialize(),
                                                      CCmdMode(MODE_CHANNEL_OFF, 1).Serialize()}));
    // The main window's notice carries 2 for disabled and 3 for enabled, and the line bar flag is
    // 1 while process data is off.
    EXPECT_EQ(doc.messages, (std::vector<WindowMessage>{
                                {WindowMessage::MainWindow, UM_SCREEN_NOTICE, 1162, 2, {}},
                                {WindowMessage::FirstView, UM_LINEBAR_FLAG, 1, 0, {}},
                                {WindowMessage::MainWindow, UM_SCREEN_NOTICE, 1162, 3, {}},
                                {WindowMessage::FirstView, UM_LINEBAR_FLAG, 0, 0, {}},
                            }));
    EXPECT_EQ(doc.refreshes, 2);
}

TEST_F(HPXLinkTest, LearnResetsWithAKnownKind) {
    link.HandleRecord(Rec20(HPX_LEARN, 1, 0, 7));
    link.HandleRecord(Rec20(HPX_LEARN_ALL, 0, 0, 2));
    link.HandleRecord(Rec20(HPX_LEARN, 30, 0, 1));  // no such channel
    // Resets count channels from 1 and use 0 for all: index 1 becomes 2, and the record for all
    // channels gives 0. Kind 7 is unknown and becomes 0, while kind 2 is kept. Channel 30 gives no
    // reset and no refresh.
    EXPECT_EQ(doc.resets, (std::vector<std::string>{"all 2", "one 2 0 0 0", "all 0", "one 0 2 0 0"}));
    EXPECT_EQ(doc.refreshes, 2);
}

TEST_F(HPXLinkTest, CountersOfChannelsInUse) {
    // Channel 2 is in use but has no run curve, so the request below is answered for channel 1
    // alone.
    doc.inUse[0] = doc.inUse[1] = true;
    doc.run[0] = RunCurve(0);
    link.HandleRecord(Rec({HPX_REQUEST_COUNTERS}));
    std::string counters = Rec({HPX_COUNTERS, 0}, 20);
    Put32(counters, 4, 12);
    Put32(counters, 8, 3);
    Put32(counters, 12, 4);
    EXPECT_EQ(Sent(), std::vector<std::string>{counters});

    link.HandleRecord(Rec({HPX_CLEAR_COUNTERS, 1}));
    // Clearing is answered with a counters record of zeros, not with an ack.
    EXPECT_EQ(Sent(), std::vector<std::string>{Rec({HPX_COUNTERS, 1}, 20)});
    // Both messages are sent rather than posted, the channel data first and then the counters.
    // Each repeats its own id as wParam, with the channel index as lParam.
    EXPECT_EQ(doc.messages,
              (std::vector<WindowMessage>{{WindowMessage::FirstViewSent, UM_CLEAR_CHANNEL_DATA, UM_CLEAR_CHANNEL_DATA, 1, {}},
                                          {WindowMessage::FirstViewSent, UM_CLEAR_COUNTERS, UM_CLEAR_COUNTERS, 1, {}}}));
    // Channel and group bytes beyond the unit's address nothing.
    doc.messages.clear();
    link.HandleRecord(Rec({HPX_CLEAR_COUNTERS, 25}));
    link.HandleRecord(Rec({HPX_REQUEST_STATUS, 7}));
    EXPECT_TRUE(doc.messages.empty());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(HPXLinkTest, PartDataRecordsNeedTheirWholeLength) {
    // The numbers at 4 and 8 are the lengths of the two texts that follow the 20-byte head, so
    // this record is complete at 20 + 4 + 3 = 27 bytes.
    std::string settings = Rec20(HPX_LOAD_PART_SETTINGS, 0, 0, 4, 3);
    // The explicit length of 4 keeps the two zeros, which a plain literal would lose. They fill
    // the first text's field, and the text itself ends at the first of them.
    settings += std::string("ab\0\0", 4) + "xyz";
    // One byte short of the 27: nothing may be imported, not even the first text, which is
    // complete.
    link.HandleRecord(settings.substr(0, settings.size() - 1));
    EXPECT_TRUE(doc.generics.empty());
    link.HandleRecord(settings);
    ASSERT_EQ(doc.generics.size(), 1u);
    EXPECT_EQ(doc.generics[0].m_nSubCommand, GEN_PART_PROFILE_DATA);
    EXPECT_EQ(doc.generics[0].m_strText1, "ab");
    EXPECT_EQ(doc.generics[0].m_strText2, "xyz");
    EXPECT_EQ(doc.clears, 1);
    // Lengths that cannot be there, even when their sum wraps.
    link.HandleRecord(Rec20(HPX_LOAD_PART_IO, 0, 0, 0xFFFFFFFFu, 2));
    // 0xFFFFFFFF + 2 is 1 in 32 bits, so each length has to be held against the bytes really
    // there.
    EXPECT_EQ(doc.generics.size(), 1u);
}

TEST_F(HPXLinkTest, PartByNameAndWireToolInfo) {
    // Byte 1 chooses between a part (0) and an I/O set (1). The name starts at byte 3 and runs to
    // the first zero, so the 'x' is ignored; without a zero it runs to the end of the record.
    link.HandleRecord(Rec({HPX_LOAD_PART_BY_NAME, 0, 0, 'P', '1', 0, 'x'}));
    link.HandleRecord(Rec({HPX_LOAD_PART_BY_NAME, 1, 0, 'I', 'O'}));
    link.HandleRecord(Rec({HPX_LOAD_PART_BY_NAME, 0}));  // too short: nothing, no ack
    ASSERT_EQ(doc.generics.size(), 2u);
    EXPECT_EQ(doc.generics[0].m_nSubCommand, GEN_PART_LOAD);
    EXPECT_EQ(doc.generics[0].m_strText1, "P1");
    EXPECT_EQ(doc.generics[0].m_Values.value[1], 1);
    EXPECT_EQ(doc.generics[1].m_nSubCommand, GEN_PART_IO_LOAD);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Ack(HPX_LOAD_PART_BY_NAME), Ack(HPX_LOAD_PART_BY_NAME)}));

    std::string wire = Rec({HPX_WIRE_TOOL_INFO, 'w'}, 95);
    // Byte 89 is the slot in which the text is kept. 25 lies beyond the slots, so that record is
    // not stored, but it is still passed on to the plant and to the document.
    wire[89] = 25;
    link.HandleRecord(wire);
    wire[89] = 3;
    link.HandleRecord(wire);
    const std::string second = Rec({HPX_WIRE_TOOL_INFO_2, 't'}, 30);
    link.HandleRecord(second);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Rec({HPX_WIRE_TOOL_INFO, 'w'}, 95).replace(89, 1, 1, char(25)), wire, second}));
    EXPECT_EQ(link.WireToolText(3), wire);
    // The second kind of record is too short to have a byte 89 and is kept in slot 0.
    EXPECT_EQ(link.WireToolText(0), second);
    for (size_t slot = 0; slot < hpx::kWireToolSlots; ++slot)
        if (slot != 0 && slot != 3) {
            EXPECT_TRUE(link.WireToolText(slot).empty()) << slot;
        }
    ASSERT_EQ(doc.generics.size(), 5u);
    EXPECT_EQ(doc.generics[2].m_nSubCommand, GEN_DATA_POINT);
    // The document gets the record without its code byte, so the slot byte moves from 89 to 88.
    EXPECT_EQ(doc.generics[2].m_strText1, wire.substr(1).replace(88, 1, 1, char(25)));
    EXPECT_EQ(doc.generics[4].m_nSubCommand, GEN_DATA_POINT_FILE);
}

TEST_F(HPXLinkTest, RecordsAreDroppedWhileTheLinkIsOff) {
    // This link is never started, unlike the one in the fixture.
    CHPXLink off(doc);
    // Gives the channel value something to report, so that it is missing because the link is off
    // and not for want of a record.
    doc.post[0] = std::make_shared<CObjConfigPostAnalysis>(0);
    off.QueueHPXStatus(HPX_PROMPT_SHOWN);
    off.QueueHPXError(1);
    off.QueueHPXChannelValue(0);
    off.QueueHPXVersion();
    std::string r;
    EXPECT_FALSE(off.Out().try_dequeue(r));
    EXPECT_EQ(off.m_bStatusSent, 1);  // set also while the link is off
    EXPECT_FALSE(off.IsHPXVariant(0));
}

TEST(HPXLogText, Received) {
    struct Case {
        std::string record;
        const char* text;
    };
    // The leading 1 marks a received record and gives the R. Channels are written counting from 1.
    // An unknown learn kind leaves its word out, and a code without a description leaves the
    // letter alone.
    const Case cases[] = {
        {Rec20(HPX_SET_BOUNDS, 0, 0, 0, 80, 800, 480), "R Set bounds X-0 Y-80 W-800 H-480"},
        {Rec({HPX_SET_VISIBLE, 0, 1}), "R Set Visible Show"},
        {Rec({HPX_PROCESS_DATA, 1, 0}), "R Process data -  Channel 2 Disable"},
        {Rec20(HPX_LEARN, 0, 0, 1), "R Learn Channel 1 Auto"},
        {Rec20(HPX_LEARN, 0, 0, 9), "R Learn Channel 1 "},
        {Rec20(HPX_LOCK, 1, 0, 1, 1), "R Unlocked Channel 2"},
        {Rec20(HPX_LOCK, 2, 0, 1, 1), "R Lock invalid parameters"},
        {Rec({HPX_LOCK_CHANNEL, 0, 0}), "R Locked Channel 1"},
        {Rec({HPX_VERSION}), "R "},
        {Rec({99}), "R "},
        {Rec({HPX_BAD_CHECKSUM}), "R Bad checksum"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatHPXLogRecord({1, c.record}), c.text) << int(uint8_t(c.record[0]));
}

TEST(HPXLogText, Sent) {
    std::string info = Rec({HPX_NEW_CURVE_INFO, 1}, 102);
    EXPECT_EQ(FormatHPXLogRecord({0, info}), "S NewCurveInfo - Chan 2");
    // The log line picks its fields out of the comma-separated summary: the second is the parts,
    // the third the force, and the last four are good, bad, CPK and mode.
    std::string summary = Rec({HPX_CURVE_SUMMARY, 0}) + "22:13 14/11/2023,77,501,12.5,30.0,0.0,0.0,0.0,0.0,PASS,77,3,1.50,Run";
    summary.resize(102, '\0');
    EXPECT_EQ(FormatHPXLogRecord({0, summary}),
              "S DWXHPX Chan: 1 T Parts: 77 Force: 501 Result: PASS Good: 77 Bad: 3 CPK: 1.50 Mode: Run");
    EXPECT_EQ(FormatHPXLogRecord({0, Ack(35)}), "S ");
}

TEST_F(HPXLinkTest, WorkerHandlesQueuedRecordsAndKeepsTheCommandLog) {
    testsupport::TempFolder folder("hpxlog");
    // The fixture's link is closed first, so that the worker below is the only one acting on the
    // document.
    link.Close();
    CHPXLink worker(doc);
    // The folder and both switches are set before the start, so the worker's thread finds them in
    // place with its first record.
    worker.m_LogFolder = folder.Path() / "Debug";
    worker.m_nDebug = 1;
    worker.m_bInfoWindowOpen = 1;
    worker.StartWithoutHelper();
    const std::string bounds = Rec20(HPX_SET_BOUNDS, 0, 0, 0, 80, 800, 480);
    worker.In().enqueue(bounds);
    worker.In().enqueue(Rec({5}));

    std::string unknownAnswer;
    // One deadline covers both waits below, so a worker that hangs costs the limit once.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (!worker.Out().try_dequeue(unknownAnswer) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // The bounds record was queued first but has no answer, so the error for code 5 is the first
    // thing to come out.
    EXPECT_EQ(unknownAnswer, Error(HPX_ERROR_UNKNOWN_CODE));

    std::string log;
    while (std::chrono::steady_clock::now() < deadline) {
        platform::ReadWholeFile(worker.m_LogFolder / "HPXRec.txt", log);
        // A log entry begins with its line break, so the second line feed appears once the second
        // entry is there.
        if (std::count(log.begin(), log.end(), '\n') >= 2) break;
        std::this_thread::sleep_for(5ms);
    }
    worker.Close();
    // The unknown record is logged too, with nothing after its R.
    const std::regex line(R"(\r\nR: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} - R Set bounds X-0 Y-80 W-800 H-480)"
                          R"(\r\nR: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} - R )");
    EXPECT_TRUE(std::regex_match(log, line)) << log;

    // The worker's thread writes to the fake document, so its messages are read under its mutex.
    std::lock_guard lock(doc.mutex);
    std::vector<WindowMessage> toWindow;
    for (const auto& m : doc.messages)
        if (m.id == UM_TOOL_DATA_RECORD) toWindow.push_back(m);
    // While the information window is open, the view gets the raw records too, each with a 1 in
    // front as the mark for received.
    EXPECT_EQ(toWindow, (std::vector<WindowMessage>{
                            {WindowMessage::FirstView, UM_TOOL_DATA_RECORD, 4, 0, std::string(1, '\1') + bounds},
                            {WindowMessage::FirstView, UM_TOOL_DATA_RECORD, 4, 0, Rec({1, 5})},
                        }));
    // Apart from the copy for the information window, the bounds record itself is passed on as a
    // window command with its 20 bytes.
    EXPECT_TRUE(std::any_of(doc.messages.begin(), doc.messages.end(),
                            [](const WindowMessage& m) { return m.id == UM_HPX_WINDOW_COMMAND && m.payload.size() == 20; }));
}

}  // namespace

namespace {

// With a runner set, the worker just hands over the handling of a record as a piece of work.
// Whoever runs that work decides on which thread the document is touched.
TEST(HPXLinkRunner, RecordsAreHandledWhereTheDocumentRunsThem) {
    FakeDocument doc;
    CHPXLink link(doc);
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    // The work is kept and not run, so that the test can look between the arrival of a record and
    // its handling. It must be set before the start, and the mutex is needed because the worker's
    // thread calls it.
    link.SetRunner([&](std::function<void()> work) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(work));
    });
    link.StartWithoutHelper();
    link.In().enqueue(Rec({5}));
    link.In().enqueue(Rec({HPX_BAD_CHECKSUM}));
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    for (;;) {
        {
            // The inner block releases the mutex before the sleep; otherwise the worker could
            // hardly add its work.
            std::lock_guard lock(mutex);
            if (posted.size() == 2 || std::chrono::steady_clock::now() > deadline) break;
        }
        std::this_thread::sleep_for(2ms);
    }
    std::string r;
    // Both records have been handed over by now, yet nothing may be answered until the work is
    // run.
    EXPECT_FALSE(link.Out().try_dequeue(r)) << "handled on the worker's thread";
    std::lock_guard lock(mutex);
    ASSERT_EQ(posted.size(), 2u);
    // Run in the order of arrival, so the two answers come out in the order of the records.
    for (auto& work : posted) work();
    ASSERT_TRUE(link.Out().try_dequeue(r));
    EXPECT_EQ(r, Error(HPX_ERROR_UNKNOWN_CODE));
    ASSERT_TRUE(link.Out().try_dequeue(r));
    EXPECT_EQ(r, Error(HPX_ERROR_BAD_CHECKSUM));
    link.Close();
}

}  // namespace
