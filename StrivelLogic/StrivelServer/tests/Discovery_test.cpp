/*
 * Checks how the logic is found on the network and tells which log files it has. The first tests
 * feed the datagram functions directly: a request is classified by its leading bytes, and replies
 * are built from texts or from the files in a temporary folder. The Responder tests then run the
 * real loop on a thread and talk to it over UDP on the loopback address. There the order matters:
 * the unit is configured first, the thread must have bound its port before anything is sent, and
 * the socket is closed before the thread is joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "Platform/NetworkInterfaces.h"
#include "Platform/Socket.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/tests/NetTestUtil.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"

using namespace std::chrono_literals;
using testsupport::Hex;
using testsupport::Unhex;

namespace {

// A view without a copy: the string must outlive it. A temporary passed within one expression, as
// in the request test, lives long enough.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Bytes after the third are ignored, so "02 01 00 FF 17" is still an identity request, while "02
// 01 01 01" fails at its third byte and "02 01" is too short.
TEST(DiscoveryDatagrams, RequestsAreKnownByTheirFirstThreeBytes) {
    using discovery::Request;
    const struct {
        const char* hex;
        Request request;
    } cases[] = {
        {"02 01 00", Request::Identity},   {"02 01 00 FF 17", Request::Identity},
        {"02 03 01", Request::LogList},    {"02 03 01 00", Request::LogList},
        {"02 01 01 01", Request::None},    {"02 03 00", Request::None},
        {"02 01", Request::None},          {"02", Request::None},
        {"03 01 00", Request::None},       {"", Request::None},
        {"65 00 1B", Request::None},
    };
    for (const auto& c : cases) EXPECT_EQ(discovery::ClassifyRequest(Bytes(Unhex(c.hex))), c.request) << c.hex;
}

TEST(DiscoveryDatagrams, IdentityReplyCarriesNameAddressAndVersion) {
    const std::string long300(300, 'n');
    // 253 letters and a two-byte character make 255 bytes. Cutting at the limit of 254 would leave
    // half the character, so the name has to end at 253.
    const std::string accentCut = std::string(253, 'a') + "\xC3\xA9";  // the 254th byte would split a character
    const struct {
        std::string name, address, version;
        std::string hex;  // empty: only the field lengths are checked
        size_t nameLength;
    } cases[] = {
        {"U1", "192.168.1.5", "1.2.3.4",
         "02 65 00 1B 02 55 31 0B 31 39 32 2E 31 36 38 2E 31 2E 35 07 31 2E 32 2E 33 2E 34", 2},
        {"", "Address not found", "Unknown", "", 0},
        {long300, "10.0.0.1", "1.0.0.1", "", 254},
        {accentCut, "10.0.0.1", "1.0.0.1", "", 253},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string reply = discovery::BuildIdentityReply(c.name, c.address, c.version);
        if (!c.hex.empty()) {
            EXPECT_EQ(Hex(reply), c.hex);
        }
        // Guards the reads of bytes 2 to 4 below, which need at least five bytes.
        ASSERT_GE(reply.size(), 5u);
        // The length is big-endian and counts the whole datagram, header included: for "U1" it is
        // 4 + 3 + 12 + 8 = 27, the 00 1B of the first row.
        EXPECT_EQ(size_t(uint8_t(reply[2]) << 8 | uint8_t(reply[3])), reply.size()) << "length field = datagram";
        EXPECT_EQ(size_t(uint8_t(reply[4])), c.nameLength);
        EXPECT_EQ(reply.compare(5, c.nameLength, c.name, 0, c.nameLength), 0);
        EXPECT_LE(reply.size(), 769u);
    }
}

TEST(DiscoveryDatagrams, LongestFieldsStillMakeOneReply) {
    const std::string t(1000, 'x');
    const std::string reply = discovery::BuildIdentityReply(t, t, t);
    // Four header bytes and three fields of one length byte plus 254 characters: 4 + 3 * 255 =
    // 769, which is 03 01 in the length field.
    EXPECT_EQ(reply.size(), 769u);
    EXPECT_EQ(Hex(reply.substr(0, 5)), "02 65 03 01 FE");
}

class LogList : public ::testing::Test {
protected:
    std::filesystem::path Folder(bool manual) const {
        return data.Path() / (manual ? "StrivelLogs" : "StrivelAutoLogs");
    }
    void Make(bool manual, const std::string& name) { nettest::WriteFile(Folder(manual) / name, "x"); }
    std::string Reply(bool manual) { return discovery::BuildLogListReply(manual, data.Path(), stop); }

    testsupport::TempFolder data{"strivel-loglist"};
    std::atomic<uint8_t> stop{0};
};

// The manual folder does not exist and the automatic one is empty; both give a bare header of six
// bytes with count 0. The second byte tells the lists apart, 67 for manual and 66 for automatic.
TEST_F(LogList, EmptyOrMissingFoldersGiveNoNames) {
    EXPECT_EQ(Hex(Reply(true)), "02 67 00 06 00 00");
    std::filesystem::create_directories(Folder(false));
    EXPECT_EQ(Hex(Reply(false)), "02 66 00 06 00 00");
}

TEST_F(LogList, IndexesComeFirstThenArchives) {
    Make(true, "a.set");
    Make(true, "b.sez");
    // 0x11 is 17 bytes: six of header and eleven for two names of five characters with the
    // separator between them.
    EXPECT_EQ(Hex(Reply(true)), "02 67 00 11 00 02 61 2E 73 65 74 7C 62 2E 73 65 7A");

    // Created out of order, so the sorting is tested too. "e|f.set" has a fitting extension but
    // contains the separator, which would split it into two names.
    for (const char* name : {"b.set", "a.sez", "a.set", "c.txt", "d.sav", "e|f.set"}) Make(false, name);
    const std::string reply = Reply(false);
    EXPECT_EQ(reply.substr(6), "a.set|b.set|a.sez") << "other files, and names no station could ask for, are left out";
    EXPECT_EQ(Hex(reply.substr(0, 6)), "02 66 00 17 00 03");
}

TEST_F(LogList, LongListIsCutToOneReadableDatagramWithTrueFields) {
    // 120 names of 24 bytes: about 3,000 bytes, more than a station reads.
    for (int i = 0; i < 120; ++i) {
        char name[32];
        // The zero-padded number keeps all names at 24 bytes and makes their sorted order the
        // order of creation, so line000 must come first in the reply.
        std::snprintf(name, sizeof name, "2026-12-16_line%03d_a.set", i);
        Make(true, name);
    }
    const std::string reply = Reply(true);
    EXPECT_LE(reply.size(), discovery::kReplyLimit);
    EXPECT_EQ(size_t(uint8_t(reply[2]) << 8 | uint8_t(reply[3])), reply.size());
    const std::string names = reply.substr(6);
    const size_t count = size_t(uint8_t(reply[4]) << 8 | uint8_t(reply[5]));
    // Names are joined by separators, so there is one more name than separators. The count has to
    // match the names that were kept, not the 120 files in the folder.
    EXPECT_EQ(count, size_t(std::count(names.begin(), names.end(), '|')) + 1);
    EXPECT_EQ(names.substr(0, 24), "2026-12-16_line000_a.set");
    EXPECT_NE(names.back(), '|');
    EXPECT_GT(count, 30u);
}

// The responder of a unit on its own thread, on a port of its own on 127.0.0.1.
class Responder : public ::testing::Test {
protected:
    void SetUp() override {
        unit.m_DataFolder = data.Path();
        unit.m_pChannel = std::make_unique<CChannelBase>();
        unit.m_pChannel->m_spConfigDevice = std::make_shared<CObjConfigDevice>();
        unit.m_pChannel->m_spConfigDevice->SetString(1, "U1");
        station = platform::UdpBind(0, "127.0.0.1");
        ASSERT_TRUE(station);
    }
    void Start(std::function<std::vector<uint32_t>()> own) {
        discovery::ResponderOptions options;
        options.port = 0;
        // Port 0 lets the system choose a free port, so tests do not collide with a running unit
        // or with each other.
        options.bindAddress = "127.0.0.1";
        options.ownAddresses = std::move(own);
        // The options are copied into the thread, because Start returns while the responder is
        // still using them.
        m_thread = std::thread([this, options] { discovery::RunResponder(unit, options); });
        // Send reads the port from the unit's socket, so nothing may be sent before the responder
        // has bound it.
        ASSERT_TRUE(nettest::WaitUntil([&] { return unit.m_DiscoverySocket.Port() != 0; }));
    }
    // Closing comes first, since it ends the responder's wait and lets the join return. A second
    // call does no harm to the thread, as it is no longer joinable;
    // ClosingTheSocketEndsTheResponderAtOnce calls this itself before the framework does.
    void TearDown() override {
        unit.CloseDiscoverySocket();
        if (m_thread.joinable()) m_thread.join();
    }
    void Send(const std::string& hex) {
        const std::string bytes = Unhex(hex);
        ASSERT_TRUE(platform::SendTo(station, bytes.data(), bytes.size(),
                                     platform::Endpoint{0x7F000001, unit.m_DiscoverySocket.Port()}));
    }
    std::string Receive() {
        char buffer[2048];
        platform::IoResult r = platform::RecvFrom(station, buffer, sizeof buffer, nullptr, 30s);
        // An empty string stands for a timeout or an error, so a missing reply shows up as a
        // failed comparison.
        return r.bytes > 0 ? std::string(buffer, size_t(r.bytes)) : std::string();
    }

    testsupport::TempFolder data{"strivel-discovery"};
    CUnit unit;
    platform::Socket station;

private:
    std::thread m_thread;
};

TEST_F(Responder, AnswersIdentityAndLogListAndNothingElse) {
    Start([] { return std::vector<uint32_t>{}; });
    nettest::WriteFile(data.Path() / "StrivelLogs" / "a.set", "x");
    // Every one of these is ignored; an answer to any would arrive before the identity reply.
    for (const char* ignored : {"02 01 01 01", "02 03 00", "02", "02 01", "05 01 00", "02 65 00 04"}) Send(ignored);
    Send("02 01 00");
    const std::string identity = Receive();
    EXPECT_EQ(identity, discovery::BuildIdentityReply("U1", discovery::AddressText(platform::FirstAdapterIPv4()),
                                                      CUnit::GetServerVersionText()));

    Send("02 03 01 01");
    EXPECT_EQ(Hex(Receive()), "02 67 00 0B 00 01 61 2E 73 65 74") << "the manual list first";
    EXPECT_EQ(Hex(Receive()), "02 66 00 06 00 00");
}

TEST_F(Responder, DatagramsFromItsOwnAddressGetNoAnswer) {
    // The first datagram comes from an address of the machine, the next from another host.
    std::atomic<int> asked{0};
    // The first datagram finds the sender among the own addresses, the second does not. The two
    // requests have different reply codes, so the first reply received shows which one was
    // answered.
    Start([&] { return asked++ == 0 ? std::vector<uint32_t>{0x7F000001} : std::vector<uint32_t>{}; });
    Send("02 01 00");
    Send("02 03 01");
    EXPECT_EQ(Hex(Receive().substr(0, 2)), "02 67") << "the identity request from the own address was answered";
}

TEST_F(Responder, ClosingTheSocketEndsTheResponderAtOnce) {
    Start([] { return std::vector<uint32_t>{}; });
    std::this_thread::sleep_for(50ms);  // the responder waits for a datagram by now
    const auto began = std::chrono::steady_clock::now();
    unit.CloseDiscoverySocket();
    TearDown();  // joins: returns only when the responder has ended
    // Half the receive limit separates a wait that was woken from one that merely ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, discovery::kReceiveWaitLimit / 2)
        << "the close woke the waiting receive";
    EXPECT_EQ(unit.m_DiscoverySocket.Port(), 0);
}

TEST(DiscoveryResponder, PortTakenEndsTheResponderAtOnce) {
    platform::Socket holder = platform::UdpBind(0, "127.0.0.1");
    ASSERT_TRUE(holder);
    CUnit unit;
    discovery::ResponderOptions options;
    options.port = platform::LocalPort(holder);
    options.bindAddress = "127.0.0.1";
    // Runs on the test's own thread: if a failed bind did not end the responder, the test would
    // hang here.
    discovery::RunResponder(unit, options);  // returns: the logic runs on without discovery
    EXPECT_EQ(unit.m_DiscoverySocket.Port(), 0);
}

}  // namespace
