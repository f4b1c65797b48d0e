// StrivelCurveWatch: a client of the logic that prints one line per curve as
// it arrives: its channel, number, peak and result. It connects to the local
// link, or as a station over TCP (--tcp): the local link serves one peer of
// the unit's user, so beside the operator program the watcher takes TCP.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/RuntimeFolder.h"
#include "Platform/Socket.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCurveVZK.h"

using namespace std::chrono;

namespace {

// Goes to stdout with exit code 0 when help is asked for, and to stderr with exit code 2 when the
// arguments are wrong.
const char* kUsage =
    "usage: StrivelCurveWatch [--count N] [--wait SECONDS] [--socket PATH | --tcp PORT]\n"
    "  Prints each learn and run curve the logic sends on its link:\n"
    "  channel, curve number, peak and result (with the failing regions).\n"
    "  --count N       end after N curves (default: run until the link closes)\n"
    "  --wait SECONDS  how long to keep trying to connect (default 30)\n"
    "  --socket PATH   the link's socket (default: <runtime folder>/IPC_Server)\n"
    "  --tcp PORT      connect as a station to the logic's TCP port on this host\n";

// Learn is tested before pass, so a learn curve is reported as "learn" whatever its regions say. A
// failing curve gets one part per region with a nonzero status: status {0, 1, 0} gives "FAIL"
// followed by region 2 and its two deviations.
std::string Result(const CObjCurveVZK& curve) {
    if (curve.m_bLearn) return "learn";
    if (curve.IsPass()) return "pass";
    std::string text = "FAIL";
    for (uint8_t r = 0; r < 3; ++r) {
        if (curve.m_Block.status[r] == 0) continue;
        char part[96];
        std::snprintf(part, sizeof part, "  region %d (+%.1f%% / -%.1f%%)", r + 1, curve.GetPositiveDeviation(r),
                      curve.GetNegativeDeviation(r));
        text += part;
    }
    return text;
}

// The curve class reads from bytes, so the received command is serialized again and decoded from
// there. A record that does not decode still gets a line of its own, and main still counts it
// towards --count.
void Print(const CCmdBase& cmd) {
    const std::string bytes = cmd.Serialize();
    CObjCurveVZK curve;
    if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) {
        std::printf("curve record that does not decode (%zu bytes)\n", bytes.size());
        return;
    }
    // Channels are held from 0 and shown from 1, so m_nChannel 0 prints as channel 1.
    std::printf("channel %2d  curve %7u  peak %8.3f  points %5d  %s\n", curve.m_nChannel + 1,
                curve.m_Block.channelValue, double(curve.GetPeak()), curve.Count(), Result(curve).c_str());
    // Into a pipe or a file stdout is block buffered; without the flush a reader would get the
    // curves late and in batches.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // A negative count means no limit. With --count 0 the program connects and then ends without
    // reading a curve.
    long count = -1;
    int waitSeconds = 30;
    std::string socketPath;
    long tcpPort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // v is the word after the option, or null at the end of the line. Help is tested before v
        // is required, as it is the one option that takes no value.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!v) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        if (a == "--count") count = std::atol(v);
        else if (a == "--wait") waitSeconds = std::atoi(v);
        else if (a == "--socket") socketPath = v;
        else if (a == "--tcp") tcpPort = std::atol(v);
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
        // Skips the value just used: after "--count 5" at positions 1 and 2, the loop goes on at
        // 3.
        ++i;
    }
    // Port 0 stands for "no TCP", so the default passes, while a real port together with a socket
    // path is turned down.
    if (tcpPort < 0 || tcpPort > 65535 || (tcpPort != 0 && !socketPath.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (socketPath.empty() && tcpPort == 0) {
        const std::filesystem::path folder = platform::RuntimeFolder();
        if (folder.empty()) {
            std::fputs("StrivelCurveWatch: the runtime folder is refused\n", stderr);
            return 1;
        }
        socketPath = (folder / "IPC_Server").string();
    }
    const std::string where = tcpPort ? "TCP port " + std::to_string(tcpPort) : socketPath;
    // Makes one attempt on the chosen transport and returns its socket, which is not valid when
    // the attempt failed.
    auto connect = [&] {
        return tcpPort ? platform::TcpConnect("127.0.0.1", uint16_t(tcpPort), milliseconds(1000))
                       : platform::UnixConnect(socketPath);
    };

    platform::Socket link;
    // The deadline is looked at only after a failed attempt, so even --wait 0 tries once. The
    // steady clock keeps the wait right when the system time is changed.
    const auto giveUp = steady_clock::now() + seconds(waitSeconds);
    while (!(link = connect()).Valid()) {
        if (steady_clock::now() > giveUp) {
            std::fprintf(stderr, "StrivelCurveWatch: no logic on %s\n", where.c_str());
            return 1;
        }
        std::this_thread::sleep_for(milliseconds(200));
    }
    std::fprintf(stderr, "StrivelCurveWatch: connected to %s\n", where.c_str());
    if (tcpPort) {
        // A station hears the logic only once it asks to listen.
        CCmdRemote listen(REMOTE_LISTEN, CCmdRemote::kFlagValue);
        listen.m_nValue = 1;
        const std::string bytes = frame::Encode(listen);
        if (platform::SendAll(link, bytes.data(), bytes.size(), milliseconds(2000)) != platform::SendStatus::Ok) {
            std::fprintf(stderr, "StrivelCurveWatch: the listen request could not be sent\n");
            return 1;
        }
    }

    frame::FrameCutter cutter;
    static char buffer[65536];
    long seen = 0;
    while (count < 0 || seen < count) {
        // Frames already buffered are used up before the link is read again, since one read can
        // bring several. Going back through the loop condition after each one makes --count exact:
        // with --count 2 and three curves buffered, the third is not printed.
        if (CmdPtr cmd = cutter.Next()) {
            if (cmd->Code() == CMD_RUN_CURVE || cmd->Code() == CMD_LEARN_CURVE) {
                Print(*cmd);
                ++seen;
            }
            continue;
        }
        // A quiet second is no error; the wait simply starts again.
        if (!platform::WaitReadable(link, milliseconds(1000))) continue;
        const platform::IoResult r = platform::Recv(link, buffer, sizeof buffer);
        if (r.bytes > 0) cutter.Append(std::string_view(buffer, size_t(r.bytes)));
        else if (!r.WouldBlock()) break;
    }
    // The total goes to stderr, like the connection messages, so that stdout carries only the
    // curve lines.
    std::fprintf(stderr, "StrivelCurveWatch: %ld curves\n", seen);
    return 0;
}
