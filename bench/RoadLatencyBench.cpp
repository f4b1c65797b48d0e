// The latency of the main road: from the moment the emulated acquisition box
// sends the 'D' packet that completes a stroke's curve (the packet carrying
// the curve's last sample) to the moment that stroke's run curve reaches a
// client on the local link. The whole logic runs in this process
// (StrivelServer.so loaded by name) on the box emulator's pseudo-terminal.
//
// Beside it, in the same run, two bare chains of three threads with the
// same reply, which differ only in how their first thread is woken: by a byte
// on a local socket, or by a packet of the box's size written to a
// pseudo-terminal and read through the serial port the logic's link uses,
// cut into frames as the logic's reader cuts it (as the box's packet wakes
// the logic's reader, the terminal's flush work on a kernel thread
// included). The first thread hands the packet through a condition-variable
// queue to the second and on to the third, which sends a reply of the run
// curve's frame size on a local socket, read whole by the client that sent
// the packet. Both chains run between strokes (half a press cycle after each
// run curve arrived), once per stroke one right after the other, the first
// of them in turn, so that they and the road see the machine alike.
//
// Reported per run: p50_ms, p99_ms, p999_ms and max_ms over the judged
// strokes, chain_p50_ms, chain_p99_ms and chain_p999_ms of the socket
// chain, pty_chain_p50_ms, pty_chain_p99_ms and pty_chain_p999_ms of the
// pseudo-terminal chain, p99_x_chain and p99_x_pty_chain (the road's p99
// over each chain's), the strokes timed and reply_bytes. The strokes whose
// run curve came after a "reference set" notice (the analyzer rebuilt the
// reference from its learnt curves before judging went on: every fifth
// stroke with the default learn settings) are also reported apart from the
// others: recalc_strokes, recalc_p50_ms and recalc_p99_ms for them,
// plain_p50_ms, plain_p99_ms, plain_p99_x_chain and plain_p99_x_pty_chain
// for the rest. STRIVEL_BENCH_STROKES (default 1,000) and
// STRIVEL_BENCH_SPEED (default 5: five strokes a second) choose the run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "bench/HandOff.h"
#include "Platform/Module.h"
#include "Platform/PollWake.h"
#include "Platform/SerialPort.h"
#include "Platform/Socket.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono;
using Clock = steady_clock;

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

double EnvDouble(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

// When each packet went out, by the number of instants sent once it had.
class PacketLog {
public:
    void Add(uint64_t instantsSent) {
        std::lock_guard lock(m_lock);
        m_sent.push_back({instantsSent, Clock::now()});
    }
    // The first packet that carried instant i.
    bool Carrying(uint64_t i, Clock::time_point* at) const {
        std::lock_guard lock(m_lock);
        auto it = std::upper_bound(m_sent.begin(), m_sent.end(), i,
                                   [](uint64_t v, const Entry& e) { return v < e.instantsSent; });
        if (it == m_sent.end()) return false;
        *at = it->at;
        return true;
    }
    uint64_t InstantsBefore(Clock::time_point t) const {
        std::lock_guard lock(m_lock);
        uint64_t n = 0;
        for (const Entry& e : m_sent)
            if (e.at <= t) n = e.instantsSent;
        return n;
    }

private:
    struct Entry {
        uint64_t instantsSent;
        Clock::time_point at;
    };
    mutable std::mutex m_lock;
    std::vector<Entry> m_sent;
};

using benchkit::HandOff;

// Both ends of a local stream socket in `folder`.
struct SocketPair {
    platform::Socket a, b;
    static std::optional<SocketPair> Make(const std::filesystem::path& path) {
        platform::Socket listener = platform::UnixListen(path);
        if (!listener) return std::nullopt;
        SocketPair pair;
        pair.a = platform::UnixConnect(path);
        if (!pair.a || !platform::WaitReadable(listener, seconds(5))) return std::nullopt;
        pair.b = platform::Accept(listener);
        if (!pair.b) return std::nullopt;
        return pair;
    }
};

// The first hop of a bare chain, as the logic's reader is woken: a byte on a
// local socket, or a packet of the box's size on a pseudo-terminal, read
// through the serial port the logic's link uses and cut into frames as the
// logic's reader cuts it.
enum class FirstHop { Socket, Terminal };

class BareChain {
public:
    static std::unique_ptr<BareChain> Start(FirstHop hop, const std::filesystem::path& folder, size_t replyBytes) {
        auto out = SocketPair::Make(folder / (hop == FirstHop::Socket ? "chain-out" : "pty-chain-out"));
        if (!out) return nullptr;
        std::unique_ptr<BareChain> chain(new BareChain(std::move(*out), replyBytes));
        const bool ready = hop == FirstHop::Socket ? chain->StartSocketLine(folder / "chain-in") : chain->StartTerminalLine();
        if (!ready) return nullptr;
        chain->StartHops();
        return chain;
    }
    ~BareChain() {
        m_stop = true;
        m_wake.Notify();
        m_port.Interrupt();
        m_second.Stop();
        m_third.Stop();
        for (auto& t : m_threads) t.join();
    }
    // One hand-off: the packet in, the whole reply out; its time in ms, or a negative value.
    double Once() {
        const auto t0 = Clock::now();
        if (m_in) {
            const char token = 'D';
            if (platform::SendAll(m_in->a, &token, 1, seconds(1)) != platform::SendStatus::Ok) return -1;
        } else if (!m_pty.Write(reinterpret_cast<const uint8_t*>(m_packet.data()), m_packet.size(), 1000)) {
            return -1;
        }
        size_t got = 0;
        while (got < m_reply.size()) {
            if (!platform::WaitReadable(m_out.a, seconds(5))) return -1;
            const platform::IoResult r = platform::Recv(m_out.a, m_received.data(), m_received.size());
            if (r.Ok()) got += size_t(r.bytes);
            else if (!r.WouldBlock()) return -1;
        }
        return duration<double, std::milli>(Clock::now() - t0).count();
    }

private:
    BareChain(SocketPair out, size_t replyBytes)
        : m_out(std::move(out)), m_reply(replyBytes, 'r'), m_received(replyBytes) {}

    bool StartSocketLine(const std::filesystem::path& path) {
        m_in = SocketPair::Make(path);
        if (!m_in) return false;
        m_threads.emplace_back([this] {
            char byte;
            while (!m_stop) {
                if (!platform::WaitReadable({&m_in->b}, m_wake, seconds(1))) continue;
                if (platform::Recv(m_in->b, &byte, 1).Ok()) m_second.Put();
            }
        });
        return true;
    }
    bool StartTerminalLine() {
        std::string error;
        if (!m_pty.Open(&error) || !m_port.Open(m_pty.Path(), 921600, &error)) return false;
        // The box's packet of a stroke's samples: 100 instants of the two converters the logic samples.
        const BoxEmulatorOptions box;
        const std::vector<uint16_t> samples(size_t(box.rate) * box.packetMs / 1000 * 2, 1000);
        m_packet = MakeDataPacket(1, 0x55, 0x05, samples);
        m_threads.emplace_back([this] {
            std::vector<uint8_t> chunk(DAQ_READ_MAX);
            FrameCutter cutter;
            const FrameCutter::FrameFn onFrame = [this](std::string_view) { m_second.Put(); };
            const FrameCutter::FaultFn onFault = [](FrameCutter::Fault) {};
            while (!m_stop) {
                const int n = m_port.Read(chunk.data(), chunk.size(), 1000);
                if (n > 0) cutter.Feed(chunk.data(), size_t(n), onFrame, onFault);
            }
        });
        return true;
    }
    void StartHops() {
        m_threads.emplace_back([this] {
            while (m_second.Take()) m_third.Put();
        });
        m_threads.emplace_back([this] {
            while (m_third.Take()) platform::SendAll(m_out.b, m_reply.data(), m_reply.size(), seconds(1));
        });
    }

    std::optional<SocketPair> m_in;
    platform::PseudoTerminal m_pty;
    platform::SerialPort m_port;
    std::string m_packet;
    SocketPair m_out;
    std::string m_reply;
    std::vector<char> m_received;
    std::atomic<bool> m_stop{false};
    platform::PollWake m_wake;
    HandOff m_second, m_third;
    std::vector<std::thread> m_threads;
};

// Runs both chains once at each time it is given, one right after the
// other, the first of them in turn, on a thread of its own, so that the
// road's client never waits for them.
class ChainRunner {
public:
    ChainRunner(const std::filesystem::path& folder) : m_folder(folder) {}
    ~ChainRunner() {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    void RunAt(Clock::time_point at, size_t replyBytes) {
        {
            std::lock_guard lock(m_lock);
            if (!m_thread.joinable()) m_thread = std::thread([this, replyBytes] { Loop(replyBytes); });
            m_due.push_back(at);
        }
        m_wake.notify_all();
    }
    struct Times {
        std::vector<double> socket, terminal;
    };
    // The times so far, once every run asked for is done or by `limit`.
    Times TimesBy(Clock::time_point limit) {
        std::unique_lock lock(m_lock);
        m_wake.wait_until(lock, limit, [this] { return m_due.empty() && !m_running; });
        return m_ms;
    }

private:
    void Loop(size_t replyBytes) {
        auto socket = BareChain::Start(FirstHop::Socket, m_folder, replyBytes);
        auto terminal = BareChain::Start(FirstHop::Terminal, m_folder, replyBytes);
        std::unique_lock lock(m_lock);
        for (bool socketFirst = true; !m_stop; socketFirst = !socketFirst) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const Clock::time_point at = m_due.front();
            if (m_wake.wait_until(lock, at, [this] { return m_stop; })) break;
            m_due.pop_front();
            m_running = true;
            lock.unlock();
            const auto once = [](const std::unique_ptr<BareChain>& chain) { return chain ? chain->Once() : -1; };
            double socketMs, terminalMs;
            if (socketFirst) {
                socketMs = once(socket);
                terminalMs = once(terminal);
            } else {
                terminalMs = once(terminal);
                socketMs = once(socket);
            }
            lock.lock();
            m_running = false;
            if (socketMs >= 0) m_ms.socket.push_back(socketMs);
            if (terminalMs >= 0) m_ms.terminal.push_back(terminalMs);
            m_wake.notify_all();
        }
    }

    std::filesystem::path m_folder;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Clock::time_point> m_due;
    Times m_ms;
    bool m_stop = false;
    bool m_running = false;
    std::thread m_thread;
};

struct RoadTimes {
    std::vector<double> ms;
    std::vector<bool> recalc;  // per stroke: a "reference set" notice came before its curve
    std::vector<double> chainMs;     // the chain woken by a byte on a socket
    std::vector<double> ptyChainMs;  // the chain woken by the box's packet on a pseudo-terminal
    size_t replyBytes = 0;
};

// The instant of stroke n (from 1) at which its rising force first reaches half of the top.
double HalfRiseInstant(const BoxEmulatorOptions& o, uint64_t n) {
    const double shapeAtHalf = (o.peak / 2 - o.baseline) / (o.peak - o.baseline);
    const double x = 0.7 * std::sqrt(shapeAtHalf);  // the stroke's force rises as (x / 0.7)^2
    const double startMs = (double(o.periodMs) - o.strokeMs) / 2.0;
    const double ms = double(n - 1) * o.periodMs + startMs + x * o.strokeMs;
    return ms * o.rate / 1000.0;
}

RoadTimes RunRoad(int strokes, double speed) {
    RoadTimes times;
    testsupport::IsolatedFolders folders;
    {
        std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
        settings << "NewHardware,2\r\nUnitMode,1\r\n";
    }
    PacketLog log;
    BoxEmulatorOptions o;
    o.speed = speed;
    o.onPacketSent = [&log](uint64_t sent) { log.Add(sent); };
    BoxEmulator box(o);
    std::string error;
    if (!box.Start(&error)) return times;
    ::setenv("STRIVEL_DAQ_PORT", box.Path().c_str(), 1);

    auto logic = platform::Module::Load("StrivelServer");
    auto* start = logic ? logic->Function<void(int, int, int, int, int)>("StartServer") : nullptr;
    auto* stop = logic ? logic->Function<int()>("StopServer") : nullptr;
    if (!start || !stop) return times;
    std::thread starter([start] { start(0, 0, 1, 0, 0); });

    testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
    CObjConfigMachineOutputs outputs;  // a failing stroke must not hold the press
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
    client.Send(*RecordCommand(outputs));

    ChainRunner chain(folders.Runtime());
    const auto halfCycle = microseconds(int64_t(500.0 * o.periodMs / speed));
    const auto end = Clock::now() + seconds(30) + milliseconds(int(1000.0 * (strokes + 10) * o.periodMs / 1000 / speed));
    bool recalc = false;
    while (int(times.ms.size()) < strokes && Clock::now() < end) {
        CmdPtr cmd = client.Receive(milliseconds(500));
        const auto arrived = Clock::now();
        if (cmd && cmd->Code() == CMD_MODE && !cmd->Payload().empty() && cmd->Payload()[0] == MODE_REFERENCE_SET)
            recalc = true;
        if (!cmd || cmd->Code() != CMD_RUN_CURVE) continue;
        const bool afterRecalc = std::exchange(recalc, false);
        const std::string bytes = cmd->Serialize();
        CObjCurveVZK curve;
        if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) || curve.Count() == 0)
            continue;
        times.replyBytes = frame::Encode(bytes).size();
        chain.RunAt(arrived + halfCycle, times.replyBytes);
        const auto& p = curve.m_Points;
        const double top = *std::max_element(p.begin(), p.end());
        const auto half = size_t(std::find_if(p.begin(), p.end(), [&](double v) { return v >= top / 2; }) - p.begin());
        const double tail = double(p.size() - 1 - half);  // samples after the half rise
        // The stroke whose curve ended nearest before the stream position at arrival.
        const double streamAt = double(log.InstantsBefore(arrived));
        const double periodInstants = double(o.periodMs) * o.rate / 1000.0;
        const double n = std::round((streamAt - tail - HalfRiseInstant(o, 1)) / periodInstants) + 1;
        if (n < 1) continue;
        const double last = HalfRiseInstant(o, uint64_t(n)) + tail;
        Clock::time_point sent;
        if (!log.Carrying(uint64_t(std::llround(last)), &sent)) continue;
        times.ms.push_back(duration<double, std::milli>(arrived - sent).count());
        times.recalc.push_back(afterRecalc);
    }

    // The last stroke's chain run is due half a cycle after it.
    const ChainRunner::Times chains = chain.TimesBy(Clock::now() + halfCycle + seconds(5));
    times.chainMs = chains.socket;
    times.ptyChainMs = chains.terminal;
    stop();
    starter.join();
    logic.reset();
    box.Stop();
    ::unsetenv("STRIVEL_DAQ_PORT");
    return times;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = size_t(std::ceil(q * double(v.size())));  // nearest rank
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

void BM_LastFrameToRunCurve(benchmark::State& state) {
    const int strokes = EnvInt("STRIVEL_BENCH_STROKES", 1000);
    const double speed = EnvDouble("STRIVEL_BENCH_SPEED", 5.0);
    RoadTimes t;
    for (auto _ : state) t = RunRoad(strokes, speed);
    if (t.ms.empty()) {
        state.SkipWithError("no run curve reached the client");
        return;
    }
    if (t.chainMs.empty() || t.ptyChainMs.empty()) {
        state.SkipWithError("a bare chain gave no figure");
        return;
    }
    state.counters["strokes"] = double(t.ms.size());
    state.counters["reply_bytes"] = double(t.replyBytes);
    state.counters["p50_ms"] = Percentile(t.ms, 0.5);
    state.counters["p99_ms"] = Percentile(t.ms, 0.99);
    state.counters["p999_ms"] = Percentile(t.ms, 0.999);
    state.counters["max_ms"] = *std::max_element(t.ms.begin(), t.ms.end());
    state.counters["chain_p50_ms"] = Percentile(t.chainMs, 0.5);
    state.counters["chain_p99_ms"] = Percentile(t.chainMs, 0.99);
    state.counters["chain_p999_ms"] = Percentile(t.chainMs, 0.999);
    state.counters["p99_x_chain"] = Percentile(t.ms, 0.99) / Percentile(t.chainMs, 0.99);
    state.counters["pty_chain_p50_ms"] = Percentile(t.ptyChainMs, 0.5);
    state.counters["pty_chain_p99_ms"] = Percentile(t.ptyChainMs, 0.99);
    state.counters["pty_chain_p999_ms"] = Percentile(t.ptyChainMs, 0.999);
    state.counters["p99_x_pty_chain"] = Percentile(t.ms, 0.99) / Percentile(t.ptyChainMs, 0.99);

    std::vector<double> plain, recalc;
    for (size_t i = 0; i < t.ms.size(); ++i) (t.recalc[i] ? recalc : plain).push_back(t.ms[i]);
    state.counters["recalc_strokes"] = double(recalc.size());
    state.counters["recalc_p50_ms"] = Percentile(recalc, 0.5);
    state.counters["recalc_p99_ms"] = Percentile(recalc, 0.99);
    state.counters["plain_p50_ms"] = Percentile(plain, 0.5);
    state.counters["plain_p99_ms"] = Percentile(plain, 0.99);
    state.counters["plain_p99_x_chain"] = Percentile(plain, 0.99) / Percentile(t.chainMs, 0.99);
    state.counters["plain_p99_x_pty_chain"] = Percentile(plain, 0.99) / Percentile(t.ptyChainMs, 0.99);
}

BENCHMARK(BM_LastFrameToRunCurve)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
