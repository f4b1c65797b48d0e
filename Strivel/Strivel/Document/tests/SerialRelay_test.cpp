// The serial relay: requests and answers through the real serial module on a
// pseudo-terminal, pacing and refusals through a recording client.

#include "Strivel/Strivel/Document/SerialRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "Platform/SerialPort.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Strivel/Strivel/Document/HPXVocabulary.h"
#include "Strivel/Strivel/Document/tests/FakeDocument.h"
#include "tests/support/Waits.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds the string byte by byte, so zero bytes are kept where a literal would end at the first
// one.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

// Channel 0's display record asked for: generic record 55, sub-command 1.
const std::string kDisplayRequest = Bytes({0x02, 0, 0, 0, 0x0E, 0, 0, 0, 0x0E, 0x37, 0x01, 0xFF, 0x03, 0x01});

struct Sent {
    std::string bytes;
    Clock::time_point at;
};

// A client that keeps what it is asked to send.
class RecordingClient : public CLocalCommBase {
public:
    // `opens` is what both Open and IsOpen report, and `deleted` counts destructions. The list of
    // sent bytes belongs to the test, so it can still be read after the relay has deleted the
    // client.
    explicit RecordingClient(std::vector<Sent>& sent, bool opens = true, int* deleted = nullptr)
        : m_sent(sent), m_opens(opens), m_deleted(deleted) {}
    ~RecordingClient() override {
        if (m_deleted) ++*m_deleted;
    }
    bool Open(const std::string& port) override {
        m_port = port;
        return m_opens;
    }
    void Close() override {}
    bool IsOpen() const override { return m_opens; }
    bool Send(const std::string& bytes) override {
        m_sent.push_back({bytes, Clock::now()});
        return true;
    }
    void SetBaudRate(uint32_t baud) override { m_baud = baud; }

    std::string m_port;
    uint32_t m_baud = 0;

private:
    std::vector<Sent>& m_sent;
    bool m_opens;
    int* m_deleted;
};

class RelayWithRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        // The relay takes over the client returned here; the pointer kept in the fixture is for
        // looking at it and is valid as long as the relay keeps it. The module argument stays
        // untouched because no real serial module is involved.
        relay = std::make_unique<CSerialRelay>(doc, [this](std::unique_ptr<platform::Module>&) -> CLocalCommBase* {
            client = new RecordingClient(sent);
            return client;
        });
        relay->OpenSerialLink(true);
        ASSERT_TRUE(relay->IsOpen());
    }

    FakeDocument doc;
    std::vector<Sent> sent;
    RecordingClient* client = nullptr;
    // Declared last so that it is destroyed first, while the document and the list its client
    // writes to still exist.
    std::unique_ptr<CSerialRelay> relay;
};

TEST_F(RelayWithRecorder, OpensCom1At115200AndTellsTheView) {
    EXPECT_EQ(client->m_port, "COM1");
    EXPECT_EQ(client->m_baud, 115200u);
    EXPECT_EQ(doc.messages, (std::vector<WindowMessage>{{WindowMessage::FirstView, UM_TOOLS_STATUS_4, 1, 0, {}}}));
}

TEST_F(RelayWithRecorder, LongRawFramesLeaveInPacedPieces) {
    // 3,991 bytes make a frame of 4,000; one byte less stays whole.
    relay->SendRawToSerial(std::string(3990, 'r'));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes.size(), 3999u);
    // The header takes nine bytes: 0x02, then the length of the whole frame twice, high byte
    // first. 3990 + 9 = 3999, which is 0x0F9F.
    EXPECT_EQ(sent[0].bytes.substr(0, 9), Bytes({0x02, 0, 0, 0x0F, 0x9F, 0, 0, 0x0F, 0x9F}));

    sent.clear();
    const std::string raw(3991, 'r');
    relay->SendRawToSerial(raw);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes.size(), 2000u);
    EXPECT_EQ(sent[1].bytes.size(), 2000u);
    // Joined again, the pieces must equal the unsplit frame: the cut adds no header of its own.
    EXPECT_EQ(sent[0].bytes + sent[1].bytes, relay::Encode(raw));
    // The wait is a lower bound, so a slow machine cannot make this fail.
    EXPECT_GE(sent[1].at - sent[0].at, 100ms);

    // A record goes whole, however long.
    sent.clear();
    // With 5000 bytes of content it is well over the length at which raw frames are split.
    CObjCmdGeneric big(GEN_RECORDS_IMPORT, std::string(5000, 'p'));
    relay->SendRecordToSerial(big);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, relay::Encode(big.Serialized()));
}

TEST_F(RelayWithRecorder, RequestsOfTheDevice) {
    doc.display[0] = MakeDisplay(0);
    doc.unit = std::make_shared<CObjConfigDevice>();
    doc.byDistance = true;
    std::string calibrate = CObjCmdGeneric(GEN_CALIBRATE, 1, 2, 3, 4).Serialized();

    // Five frames arrive in one delivery. The display request, command 2 and command 250 are
    // answered in that order with the display record, the unit record and command 251. The other
    // two send nothing back; the calibration, for one, is passed on to the document as a command.
    relay->OnSerialReceive(kDisplayRequest + relay::Encode(CObjCmdGeneric(2).Serialized()) +
                           relay::Encode(CObjCmdGeneric(250).Serialized()) + relay::Encode(calibrate) +
                           relay::Encode(CObjCmdGeneric(10).Serialized()));
    ASSERT_EQ(sent.size(), 3u);  // every whole frame of the batch is answered at once
    EXPECT_EQ(sent[0].bytes, relay::Encode(doc.display[0]->Serialized()));
    EXPECT_EQ(sent[1].bytes, relay::Encode(doc.unit->Serialized()));
    EXPECT_EQ(sent[2].bytes, relay::Encode(CObjCmdGeneric(251).Serialized()));
    EXPECT_EQ(doc.Commands(), std::vector<std::string>{calibrate});
    EXPECT_EQ(doc.resets, std::vector<std::string>{"one 0 0 0 0"});
    EXPECT_EQ(doc.refreshes, 1);

    // Without the records there is nothing to answer.
    doc.display[0].reset();
    doc.unit.reset();
    sent.clear();
    relay->OnSerialReceive(kDisplayRequest + relay::Encode(CObjCmdGeneric(2).Serialized()));
    EXPECT_TRUE(sent.empty());
}

// In each case a bad start is followed by a good request. Exactly one answer must come, so the bad
// part is neither answered nor allowed to swallow what follows it.
TEST_F(RelayWithRecorder, FramesThatLieAreSkippedAndTheNextIsFound) {
    doc.display[0] = MakeDisplay(0);
    const std::string answer = relay::Encode(doc.display[0]->Serialized());
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A length counts the nine header bytes too, so 10 is the smallest frame with any content. A
    // length of 4 GiB must be turned down at once, since waiting for that many bytes would hold up
    // the good request behind it. The last case is framed correctly, but its content ends too
    // early.
    const Case cases[] = {
        {"noise before the start", "noise" + kDisplayRequest},
        {"lengths differ", Bytes({0x02, 0, 0, 0, 0x0E, 0, 0, 0, 0x0F, 0x37}) + kDisplayRequest},
        {"length below 10", Bytes({0x02, 0, 0, 0, 0x09, 0, 0, 0, 0x09}) + kDisplayRequest},
        {"length of 4 GiB", Bytes({0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x37}) + kDisplayRequest},
        {"generic without its sub-command", relay::Encode(Bytes({0x37, 0x01, 0xFF})) + kDisplayRequest},
    };
    for (const Case& c : cases) {
        sent.clear();
        // Byte by byte, the way a slow line delivers them.
        for (char b : c.bytes) relay->OnSerialReceive(std::string(1, b));
        // An assertion, because the next line reads the first entry and would run past an empty
        // list.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].bytes, answer) << c.name;
    }
}

// A display frame for channel number n carrying block bytes.
std::string DisplayFrame(uint8_t channelNumber, const std::string& block) {
    // The content is the command, the channel number, the block length in one byte and then the
    // block. The length is taken from the block, so a frame that misstates it has to be built by
    // hand.
    return relay::Encode(Bytes({CMD_CONFIG_GUI, channelNumber, int(block.size())}) + block);
}

TEST_F(RelayWithRecorder, DisplayFrameSwitchesTheForceUnitOnce) {
    // Records are indexed from 0 while frames number channels from 1: index 1 here is channel 2 in
    // the frames below.
    auto channel2 = MakeDisplay(1);
    channel2->m_nOptionA = 0;
    channel2->m_strForceUnit = "lbf";
    channel2->m_dForceFactor = 1.0;
    doc.display[1] = channel2;

    CObjConfigGUI kgf(1);
    kgf.Reset();
    kgf.m_nOptionA = 1;
    // Cuts off the three leading bytes of the serialized record, which DisplayFrame puts in front
    // again with the channel number it is given.
    const std::string block = kgf.Serialized().substr(3);
    ASSERT_EQ(block.size(), 161u);

    relay->OnSerialReceive(DisplayFrame(2, block));
    EXPECT_EQ(channel2->m_nOptionA, 1);
    EXPECT_EQ(channel2->m_strForceUnit, "kgf");
    // One pound-force is 0.45359237 kilogram-force, so the factor of 1.0 is multiplied by that on
    // the change from lbf to kgf.
    EXPECT_DOUBLE_EQ(channel2->m_dForceFactor, 0.45359237);
    EXPECT_EQ(doc.Frames(), std::vector<std::string>{channel2->Serialized()});

    relay->OnSerialReceive(DisplayFrame(2, block));
    // The unit is already the one asked for, so the repeated frame must not send the record again;
    // the count stays at the one from before.
    EXPECT_EQ(doc.Frames().size(), 1u);

    // No such channel, a channel without record, a block shorter than it says: nothing changes.
    kgf.m_nOptionA = 2;
    const std::string newton = kgf.Serialized().substr(3);
    relay->OnSerialReceive(DisplayFrame(0, newton));
    relay->OnSerialReceive(DisplayFrame(21, newton));
    relay->OnSerialReceive(DisplayFrame(3, newton));
    // Announces 161 bytes but carries 100. The frame around it is sound, so the relay has to
    // compare the block length with what is really there.
    relay->OnSerialReceive(relay::Encode(Bytes({CMD_CONFIG_GUI, 2, 161}) + newton.substr(0, 100)));
    EXPECT_EQ(channel2->m_nOptionA, 1);
    EXPECT_EQ(doc.Frames().size(), 1u);
    EXPECT_TRUE(sent.empty());
}

// The document hands the relay its runner while the reader thread delivers
// requests: each request is still handled once, where the runner of the
// moment puts it, and the display record is read there, not on the reader.
TEST_F(RelayWithRecorder, RunnerChangesWhileTheReaderDelivers) {
    doc.display[0] = MakeDisplay(0);
    std::mutex lock;
    std::vector<std::function<void()>> posted;
    // Only queues the work, under the lock because the reader thread calls it. Nothing is handled
    // until the test's own thread runs the queue.
    auto runner = [&](std::function<void()> work) {
        std::lock_guard l(lock);
        posted.push_back(std::move(work));
    };
    relay->SetRunner(runner);
    constexpr int kRequests = 200;
    std::thread reader([&] {
        for (int i = 0; i < kRequests; ++i) relay->OnSerialReceive(kDisplayRequest);
    });
    // Replaces the runner over and over while requests come in. Each copy posts to the same list,
    // so a lost or doubled request shows in the final count.
    for (int i = 0; i < 50; ++i) relay->SetRunner(runner);
    reader.join();
    // Runs after the join, when no other thread can add to the list any more, so it needs no lock.
    for (auto& work : posted) work();
    EXPECT_EQ(posted.size(), size_t(kRequests));
    EXPECT_EQ(sent.size(), size_t(kRequests)) << "one answer a request";
}

TEST(SerialRelay, StaysClosedWithoutModuleOrPort) {
    FakeDocument doc;
    // The factory returns null, as when there is no module to give a client.
    CSerialRelay noModule(doc, [](std::unique_ptr<platform::Module>&) -> CLocalCommBase* { return nullptr; });
    noModule.OpenSerialLink(true);
    EXPECT_FALSE(noModule.IsOpen());

    std::vector<Sent> sent;
    int deleted = 0;
    CSerialRelay noPort(doc, [&](std::unique_ptr<platform::Module>&) -> CLocalCommBase* {
        return new RecordingClient(sent, false, &deleted);
    });
    noPort.OpenSerialLink(true);
    EXPECT_FALSE(noPort.IsOpen());
    // The relay owns the client even if its port does not open, and must delete it exactly once.
    EXPECT_EQ(deleted, 1);
    noPort.SendRawToSerial("x");
    EXPECT_TRUE(sent.empty());
    // The document is shared by both relays, so this covers both failures: neither tells the view
    // that the link is open.
    EXPECT_TRUE(doc.messages.empty());
}

TEST(SerialRelay, AnswersOnAPseudoTerminalThroughTheSerialModule) {
    platform::PseudoTerminal line;
    std::string error;
    ASSERT_TRUE(line.Open(&error)) << error;
    ::setenv("STRIVEL_COM1", line.Path().c_str(), 1);

    FakeDocument doc;
    doc.display[0] = MakeDisplay(0);
    doc.display[0]->m_strForceUnit = "kgf";
    // Without a runner the reader thread answers: the record is the reader's from here on.
    const std::string expected = relay::Encode(doc.display[0]->Serialized());
    CSerialRelay relay(doc);
    relay.OpenSerialLink(true);
    ASSERT_TRUE(relay.IsOpen());

    ASSERT_TRUE(line.Write(reinterpret_cast<const uint8_t*>(kDisplayRequest.data()), kDisplayRequest.size(), 1000));
    std::string got;
    uint8_t buffer[512];
    const auto deadline = Clock::now() + testsupport::kEventLimit;
    // A terminal may hand over the answer in several parts, so they are collected until enough
    // bytes are there or the deadline passes. After a timeout the comparison below fails and shows
    // what did arrive.
    while (got.size() < expected.size() && Clock::now() < deadline) {
        const int n = line.Read(buffer, sizeof buffer, 50);
        if (n > 0) got.append(reinterpret_cast<char*>(buffer), size_t(n));
    }
    EXPECT_EQ(got, expected);

    relay.OpenSerialLink(false);
    EXPECT_FALSE(relay.IsOpen());
    ::unsetenv("STRIVEL_COM1");
}

}  // namespace
