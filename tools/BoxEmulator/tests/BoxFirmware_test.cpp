// The box's firmware exchange as the emulated box answers it, frame by frame,
// and the frames' own checks.

#include <gtest/gtest.h>

#include <functional>

#include "Platform/ChildProcess.h"
#include "Platform/Module.h"
#include "Platform/SerialPort.h"
#include "StrivelLogic/DeviceVexum/FirmwareFrames.h"
#include "tests/support/Waits.h"
#include "tools/BoxEmulator/BoxEmulator.h"

namespace {

using namespace std::chrono_literals;

// A binary S-record (type 1, address 0x1000) with a right checksum.
std::vector<uint8_t> Record(const std::vector<uint8_t>& data) {
    // The count byte covers what follows it: two address bytes, the data and the checksum, hence
    // size + 3. For the data 1, 2, 3 it is 6 and the whole record has 8 bytes. The reserve of size
    // + 5 is the four leading bytes and the checksum.
    std::vector<uint8_t> r;
    r.reserve(data.size() + 5);
    for (uint8_t b : {uint8_t(1), uint8_t(data.size() + 3), uint8_t(0x10), uint8_t(0x00)}) r.push_back(b);
    for (uint8_t b : data) r.push_back(b);
    unsigned sum = 0;
    // The sum starts at the count and leaves out the type byte; the checksum is the low byte of
    // its complement. For the data 1, 2, 3: 6 + 0x10 + 0 + 1 + 2 + 3 = 0x1C, so 0xE3 is appended.
    for (size_t i = 1; i < r.size(); ++i) sum += r[i];
    r.push_back(uint8_t(~sum));
    return r;
}

// The host's end of the line: one request, the box's first answer of a kind.
class Host {
public:
    explicit Host(const std::string& path) { EXPECT_TRUE(m_port.Open(path, 921600, &m_error)) << m_error; }

    // Writes the request, then reads until a frame with this letter and third byte arrives or the
    // time limit passes; frames of other kinds are dropped. An empty string means a timeout or a
    // read error. Answers are matched by kind and not by request, so send one request at a time.
    std::string Ask(const std::string& frame, char letter, uint8_t third) {
        EXPECT_TRUE(m_port.Write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), 1000));
        const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
        std::string found;
        while (found.empty() && std::chrono::steady_clock::now() < end) {
            uint8_t buf[4096];
            // The short read timeout brings the loop back to its deadline check when the line is
            // silent.
            const int n = m_port.Read(buf, sizeof buf, 20);
            if (n < 0) break;
            // The cutter is a member because a read may end inside a frame: its first bytes must
            // still be there for the next read, even in a later Ask.
            m_cutter.Feed(
                buf, size_t(std::max(n, 0)),
                [&](std::string_view f) {
                    // Assigning the view to a string copies the frame, so the result outlives the
                    // read buffer. Testing for an empty result keeps the first match when one read
                    // brings several.
                    if (found.empty() && f[1] == letter && uint8_t(f[2]) == third) found = f;
                },
                [](FrameCutter::Fault) { ADD_FAILURE() << "the box sent a broken frame"; });
        }
        return found;
    }

    FirmwareStatus Ack(const std::string& frame) {
        const auto ack = ReadFirmwareAck(Ask(frame, DAQ_CMD_FIRMWARE, DAQ_FW_ACK));
        EXPECT_TRUE(ack) << "no acknowledgement";
        // Without an acknowledgement the test has already failed; Refused is returned because no
        // test here expects it, so the caller's comparison fails as well.
        return ack ? ack->status : FirmwareStatus::Refused;
    }

    FirmwareVersionReply Version() {
        const auto v = ReadFirmwareVersionReply(Ask(MakeFirmwareVersionQuery(), DAQ_CMD_FIRMWARE, DAQ_FW_VERSION));
        EXPECT_TRUE(v) << "no version reply";
        // A missing reply gives a default-made value instead of reading an empty optional, and the
        // test runs on with the failure noted.
        return v.value_or(FirmwareVersionReply{});
    }

private:
    platform::SerialPort m_port;
    std::string m_error;
    FrameCutter m_cutter;
};

TEST(BoxFirmware, TakesAnImageAndRestartsOnItsVersion) {
    BoxEmulatorOptions o;
    o.firmware = 2;
    o.rate = 1000;
    BoxEmulator box(o);
    std::string error;
    ASSERT_TRUE(box.Start(&error)) << error;
    Host host(box.Path());
    EXPECT_EQ(host.Version().version, 2);

    stDaqConfigBlock config;
    config.adcEnable = 0x03;
    // A gain other than the power-on value of 1, so that the check at the end can tell a restart
    // from settings that were kept.
    config.gain[0] = 4;
    ASSERT_FALSE(host.Ask(MakeConfigFrame(config), 'C', 0).empty());
    EXPECT_EQ(host.Ack(MakeFirmwareBegin(3, 2, 0)), FirmwareStatus::Sampling) << "no image while it samples";
    // With no converter enabled the box stops sampling, and the same begin that was refused above
    // can now be accepted.
    config.adcEnable = 0;
    ASSERT_FALSE(host.Ask(MakeConfigFrame(config), 'C', 0).empty());

    const auto a = Record({1, 2, 3}), b = Record({4, 5});
    // Announces version 3 in 2 records of 8 + 7 = 15 bytes.
    EXPECT_EQ(host.Ack(MakeFirmwareBegin(3, 2, uint32_t(a.size() + b.size()))), FirmwareStatus::Ok);
    EXPECT_EQ(host.Ack(MakeFirmwareRecord(0, a)), FirmwareStatus::Ok);
    EXPECT_EQ(host.Ack(MakeFirmwareRecord(0, a)), FirmwareStatus::Ok) << "a record sent again is taken once";
    EXPECT_EQ(host.Ack(MakeFirmwareRecord(1, b)), FirmwareStatus::Ok);
    EXPECT_EQ(box.FirmwareVersion(), 2) << "nothing changes before the end";
    // The CRC of the first record seeds that of the second, which gives the CRC over both in
    // sending order. The repeated record must not be counted again, or the end would fail.
    const uint32_t crc = FirmwareCrc32(b, FirmwareCrc32(a));
    EXPECT_EQ(host.Ack(MakeFirmwareEnd(2, crc)), FirmwareStatus::Ok);

    const FirmwareVersionReply after = host.Version();
    EXPECT_EQ(after.version, 3);
    EXPECT_EQ(after.imageCrc, crc);
    EXPECT_EQ(box.FirmwareImage(), (std::vector<std::vector<uint8_t>>{a, b}));
    const std::string reply = host.Ask(MakeStatusPoll(), 'C', 0);
    ASSERT_FALSE(reply.empty());
    // The configuration block lies behind the frame's header. The assertion above matters here:
    // for an empty reply the unsigned subtraction would wrap round to a huge length.
    const auto block = stDaqConfigBlock::Decode(
        std::span(reinterpret_cast<const uint8_t*>(reply.data()) + DAQ_HEADER_SIZE, reply.size() - DAQ_FRAME_MIN));
    EXPECT_EQ(block.firmware, 3) << "the status reply reports the new version";
    EXPECT_EQ(block.gain[0], 1) << "settings from power-on after the restart";
}

TEST(BoxFirmware, RefusesWhatDoesNotFollowTheExchange) {
    const auto a = Record({1, 2, 3});
    auto spoilt = a;
    // Index 4 is the first data byte, after type, count and two address bytes. It goes from 0x01
    // to 0x41 while the checksum stays as it was.
    spoilt[4] ^= 0x40;
    const uint32_t crc = FirmwareCrc32(a);
    struct Case {
        const char* what;
        std::vector<std::string> before;  // acknowledged requests that lead up to the last
        std::string last;
        FirmwareStatus status;
    } cases[] = {
        {"a record without a begin", {}, MakeFirmwareRecord(0, a), FirmwareStatus::NotLoading},
        {"an end without a begin", {}, MakeFirmwareEnd(0, 0), FirmwareStatus::NotLoading},
        {"a record out of order", {MakeFirmwareBegin(3, 2, 0)}, MakeFirmwareRecord(1, a), FirmwareStatus::OutOfOrder},
        {"a record whose checksum is wrong", {MakeFirmwareBegin(3, 1, 0)}, MakeFirmwareRecord(0, spoilt),
         FirmwareStatus::BadRecord},
        {"an end with another CRC", {MakeFirmwareBegin(3, 1, 0), MakeFirmwareRecord(0, a)}, MakeFirmwareEnd(1, crc ^ 1),
         FirmwareStatus::VerifyFailed},
        {"an end with another count", {MakeFirmwareBegin(3, 1, 0), MakeFirmwareRecord(0, a)}, MakeFirmwareEnd(2, crc),
         FirmwareStatus::VerifyFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new box for each case, so that a load left open by one case cannot change the answer
        // in the next.
        BoxEmulator box(BoxEmulatorOptions{});
        std::string error;
        ASSERT_TRUE(box.Start(&error)) << error;
        Host host(box.Path());
        for (const auto& f : c.before) EXPECT_EQ(host.Ack(f), FirmwareStatus::Ok);
        EXPECT_EQ(host.Ack(c.last), c.status);
        // The begins announce version 3, so an image taken by mistake would show here as 3 instead
        // of the default 2.
        EXPECT_EQ(host.Version().version, 2) << "the box keeps its firmware";
        // Holds also where record 0 was acknowledged before the failed end: received records do
        // not count as the box's image until the end is verified.
        EXPECT_TRUE(box.FirmwareImage().empty());
    }
}

TEST(BoxFirmwareFrames, Checks) {
    const std::string digits = "123456789";
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits; another
    // polynomial, bit order or final inversion would miss it.
    EXPECT_EQ(FirmwareCrc32(std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())), 0xCBF43926u);
    EXPECT_EQ(FirmwareCrc32({}), 0u);

    const auto good = Record({0xAA, 0x55});
    struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        bool sound;
    } cases[] = {
        {"as made", [](auto&) {}, true},
        {"a data byte changed", [](auto& r) { r[4] ^= 1; }, false},
        {"the checksum changed", [](auto& r) { r.back() ^= 0x80; }, false},
        {"one byte more than the count", [](auto& r) { r.push_back(0); }, false},
        {"one byte less than the count", [](auto& r) { r.pop_back(); }, false},
        {"type above 9", [](auto& r) { r[0] = 10; }, false},
        {"only type and count", [](auto& r) { r.resize(2); }, false},
    };
    for (const auto& c : cases) {
        // Each case spoils its own copy, so the changes do not add up.
        auto r = good;
        c.spoil(r);
        EXPECT_EQ(FirmwareRecordIsSound(r), c.sound) << c.what;
    }

    // A frame of one kind is not read as another, nor one cut short.
    const std::string ack = MakeFirmwareAck(DAQ_FW_RECORD, FirmwareStatus::Ok, 7);
    ASSERT_TRUE(ReadFirmwareAck(ack));
    EXPECT_EQ(ReadFirmwareAck(ack)->number, 7u);
    EXPECT_FALSE(ReadFirmwareVersionReply(ack));
    // This frame is properly built and of the right kind, but its payload has just three bytes, so
    // the reader has to check the payload's length itself.
    EXPECT_FALSE(ReadFirmwareAck(MakeDaqFrame(DAQ_CMD_FIRMWARE, DAQ_FW_ACK, std::vector<uint8_t>{'R', 0, 7})));
    EXPECT_FALSE(ReadFirmwareAck(MakeStatusPoll()));
}

TEST(BoxFirmware, TheProgramTakesTheFailureStepByName) {
    // The emulator is looked for in the program folder, so it has to be built there before this
    // test runs.
    const auto program = (platform::ProgramFolder() / "StrivelBoxEmulator").string();
    const auto bad = platform::RunProgram(program, {"--firmware-fail", "later"}, {}, 10s);
    EXPECT_EQ(bad.exitCode, 2);
    // Checks a fragment of the message, which leaves its list of step names free to grow.
    EXPECT_NE(bad.err.find("--firmware-fail takes"), std::string::npos) << bad.err;
    const auto help = platform::RunProgram(program, {"--help"}, {}, 10s);
    EXPECT_NE(help.out.find("--firmware-fail STEP"), std::string::npos);
}

}  // namespace
