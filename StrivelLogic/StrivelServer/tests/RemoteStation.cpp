// Plays another unit's operator program against the unit on this machine:
// finds it by UDP discovery, asks for its log lists, listens on its remote
// endpoint until a run curve arrives, fetches one log set in pieces, puts it
// together and unpacks it. Exit 0 when every step went as the unit promised.
//
//   StrivelRemoteStation <unit name> <version> <log set> <receive folder>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Socket.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/CompressionLibrary.h"
#include "tests/support/CommandClient.h"

using namespace std::chrono_literals;

namespace {

constexpr uint16_t kDiscoveryPort = 65258;
constexpr uint16_t kRemotePort = 65259;
constexpr uint32_t kLoopback = 0x7F000001;

// Hands the code back so that a failing step can report and leave main in one return statement.
// The codes run from 2 to 19, one per check, and tell the test which step failed.
int Fail(int code, const std::string& why) {
    std::fprintf(stderr, "station: %s\n", why.c_str());
    return code;
}

// A timeout, a receive error and an empty datagram all come back as an empty string, which the two
// readers below refuse at their first byte. A datagram longer than the buffer cannot arrive whole.
std::string Receive(const platform::Socket& s, std::chrono::milliseconds wait) {
    char buffer[1024];  // what a station reads a reply into
    platform::IoResult r = platform::RecvFrom(s, buffer, sizeof buffer, nullptr, wait);
    return r.bytes > 0 ? std::string(buffer, size_t(r.bytes)) : std::string();
}

bool SendDatagram(const platform::Socket& s, std::string_view bytes) {
    return platform::SendTo(s, bytes.data(), bytes.size(), platform::Endpoint{kLoopback, kDiscoveryPort});
}

struct Identity {
    std::string name, address, version;
};

// 02 65 length, then three fields of a length byte and text; the length must be the datagram's.
std::optional<Identity> ReadIdentity(const std::string& d) {
    strivel::ByteReader r(d);
    // The comparisons run left to right and each read moves the reader on, so their order is the
    // layout of the header. A read past the end gives no value, which is unequal to any number, so
    // a short datagram is refused here too.
    if (r.U8() != 0x02 || r.U8() != 0x65 || r.U16BE() != d.size()) return std::nullopt;
    Identity id;
    for (std::string* field : {&id.name, &id.address, &id.version}) {
        auto n = r.U8();
        // Tests whether there was a length byte, not whether it is zero.
        auto text = n ? r.String(*n) : std::nullopt;
        if (!text) return std::nullopt;
        *field = *text;
    }
    return r.Remaining() == 0 ? std::optional<Identity>(id) : std::nullopt;
}

std::optional<std::vector<std::string>> ReadLogList(const std::string& d, uint8_t code) {
    strivel::ByteReader r(d);
    if (r.U8() != 0x02 || r.U8() != code || r.U16BE() != d.size()) return std::nullopt;
    auto count = r.U16BE();
    if (!count) return std::nullopt;
    std::vector<std::string> names;
    // The header and the count take 4 + 2 bytes. Since the count could be read, the datagram has
    // at least 6 bytes and substr cannot throw.
    const std::string list = d.substr(6);
    for (size_t pos = 0; pos < list.size();) {
        // Without a further bar, find gives npos and min cuts it to the end of the list. "a|b"
        // gives "a" at 0 and "b" at 2, then pos is 4 and the loop ends; "a|b|" gives the same two
        // names, with no empty one behind the last bar.
        const size_t bar = std::min(list.find('|', pos), list.size());
        names.push_back(list.substr(pos, bar - pos));
        pos = bar + 1;
    }
    if (names.size() != *count) return std::nullopt;
    return names;
}

// The flags must fit the arguments: kFlagName goes with a name, kFlagValue with a value. Both
// members are set either way.
bool SendRemote(testsupport::CommandClient& link, uint8_t subCode, uint8_t flags, std::string name = {},
                int32_t value = 0) {
    CCmdRemote cmd(subCode, flags);
    cmd.m_strName = std::move(name);
    cmd.m_nValue = value;
    return link.Send(cmd);
}

bool Unpack(const std::string& archive, const std::string& folder) {
    auto module = platform::Module::Load(kCompressionModule);
    auto* factory = module ? module->Function<GetCompressionLibraryFn>(kGetCompressionLibrary) : nullptr;
    if (!factory) return false;
    // Declared after the module and so destroyed before it, while the module that supplied the
    // factory is still held.
    std::unique_ptr<CCompressionLibrary> library(factory());
    return library && library->ExtractArchive(archive, folder);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return Fail(2, "usage: StrivelRemoteStation <unit name> <version> <log set> <folder>");
    const std::string unitName = argv[1], version = argv[2], logSet = argv[3], folder = argv[4];

    // Discovery: the unit's responder may still be binding, so ask again until it answers.
    platform::Socket udp = platform::UdpBind(0, "127.0.0.1");
    if (!udp) return Fail(3, "no UDP socket");
    std::optional<Identity> id;
    // At most 100 rounds of 200 ms, about 20 seconds in which the unit can come up. Silence leads
    // to another request, but a malformed reply ends the program at once.
    for (int i = 0; i < 100 && !id; ++i) {
        // The length is given because the last byte is zero; without it the string would end after
        // two bytes.
        SendDatagram(udp, std::string("\x02\x01\x00", 3));
        const std::string reply = Receive(udp, 200ms);
        if (!reply.empty() && !(id = ReadIdentity(reply))) return Fail(4, "identity reply malformed");
    }
    if (!id) return Fail(5, "no unit answered the discovery");
    if (id->name != unitName || id->version != version || id->address.empty())
        return Fail(6, "identity " + id->name + " / " + id->address + " / " + id->version);

    SendDatagram(udp, std::string("\x02\x03\x01\x01", 4));
    // The order matters: the 0x67 list has to arrive first, and ReadLogList refuses a datagram
    // with the other code.
    auto manual = ReadLogList(Receive(udp, 30s), 0x67);
    auto automatic = ReadLogList(Receive(udp, 30s), 0x66);
    if (!manual || !automatic) return Fail(7, "log lists missing or malformed");
    if (std::find(manual->begin(), manual->end(), logSet) == manual->end()) return Fail(8, logSet + " not listed");

    // The remote endpoint: listen, and wait for the unit's next run curve.
    testsupport::CommandClient link = testsupport::CommandClient::TcpWhenListening("127.0.0.1", kRemotePort);
    if (!link.Connected()) return Fail(9, "remote endpoint refused");
    if (!SendRemote(link, REMOTE_LISTEN, CCmdRemote::kFlagValue, {}, 1)) return Fail(10, "listen not sent");
    if (!link.ReceiveMatching(std::string(1, char(CMD_RUN_CURVE)), 20s)) return Fail(11, "no run curve");

    // The log set: its archive in pieces, put together in order.
    if (!SendRemote(link, REMOTE_SEND_LOG_MANUAL, CCmdRemote::kFlagName, logSet + "|")) return Fail(12, "request not sent");
    // The last four characters are taken as the extension: "line1.set" becomes "line1.sez".
    const std::string archiveName = logSet.substr(0, logSet.size() - 4) + ".sez";
    std::string archive;
    // -1 stands for no start message yet. It refuses a piece that comes before the start, and an
    // end without a start fails the count below, as pieces is never negative.
    int32_t announced = -1, pieces = 0;
    for (;;) {
        // The 20 seconds hold for one message, not for the whole transfer.
        CmdPtr cmd = link.ReceiveMatching(std::string(1, char(CMD_REMOTE)), 20s);
        if (!cmd) return Fail(13, "transfer stalled");
        auto f = DecodeRemote(*cmd);
        if (!f) return Fail(14, "malformed remote message");
        if (f->subCode == REMOTE_LOG_START) {
            // Asks whether the message carries a value; an announced count of 0 passes.
            if (f->name != archiveName || !f->value) return Fail(15, "start names " + f->name);
            announced = *f->value;
        } else if (f->subCode == REMOTE_LOG_DATA) {
            if (announced < 0 || f->data.size() > 102400) return Fail(16, "piece out of place");
            archive += f->data;
            ++pieces;
        } else if (f->subCode == REMOTE_LOG_END) {
            if (f->name != archiveName) return Fail(17, "end names " + f->name);
            break;
        }
    }
    if (pieces != announced) return Fail(18, "announced " + std::to_string(announced) + " pieces, got " + std::to_string(pieces));

    const std::string archivePath = folder + "/" + archiveName;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before Unpack opens the file. The receive folder has to exist, as the stream does not create
    // it.
    std::ofstream(archivePath, std::ios::binary).write(archive.data(), std::streamsize(archive.size()));
    if (!Unpack(archivePath, folder + "/unpacked")) return Fail(19, "archive does not unpack");
    SendRemote(link, REMOTE_LISTEN, CCmdRemote::kFlagValue, {}, 0);
    return 0;
}
