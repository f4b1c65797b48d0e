// What the logic costs while it waits: the whole logic runs in this process
// (StrivelServer.so loaded by name) on the box emulator's pseudo-terminal,
// the box streams its 'D' packets (one per 10 ms) with a flat force, so no
// stroke ever comes, and the operator program's client sits on the local
// link. Over the measured span the logic's own threads (those made from its
// start on, the starting thread included; the emulator, the client and this
// program are left out) are summed up from
// /proc: CPU time (schedstat, in ns) and context switches, which count the
// wake-ups (a thread that sleeps and is woken switches once; one that is
// preempted, as a woken thread may preempt its waker, switches too: those
// are shown apart per thread).
//
// Reported: cpu_percent (of one core), wakeups_per_s, packets_per_s (the
// box's frames) and wakeups_per_packet; the threads that wake most are
// printed on stderr.
//
// Beside it, in the same run and for the same span, the floor of the logic's
// design: a bare chain of three threads that hands one packet on at the box's
// rate (the first wakes on the packet's line and hands it through
// condition-variable queues to the second and on to the third), measured the
// same way, its threads printed on stderr too. Two such chains, which differ
// only in their first hop:
// - chain_cpu_percent, chain_wakeups_per_s and cpu_x_chain (the logic's CPU
//   over the chain's): the first hop a byte on a local socket, waited for
//   with poll beside a wake. The floor of the threads alone.
// - pty_chain_cpu_percent, pty_chain_wakeups_per_s and cpu_x_pty_chain: the
//   first hop the box emulator's pseudo-terminal as the logic has it: the
//   emulator told to sample what the logic has it sample, with the same
//   flat force, its stream read through the same serial port the logic's
//   link uses and cut into frames as the logic's reader cuts it, each frame
//   handed on. The floor of the threads on the line the logic reads here,
//   with the emulator making its samples beside them as beside the logic;
//   what it adds over the socket chain is the pseudo-terminal's own cost
//   (its flush work on a kernel thread, its reads in small pieces) and the
//   emulator's beside it, not the logic's.
//
// The three are measured in rounds, one span of each per round in an order
// that turns from round to round, and every figure is the median over the
// rounds, the ratios taken round by round: what the machine does meanwhile
// (its other work, the host under this virtual machine) changes from one
// span to the next, and a round's three spans lie close together.
// STRIVEL_BENCH_IDLE_S (default 4) chooses the span, STRIVEL_BENCH_IDLE_ROUNDS
// (default 5) the rounds; `rounds` is reported, each round's figures are
// printed on stderr.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/HandOff.h"
#include "Platform/Module.h"
#include "Platform/PollWake.h"
#include "Platform/SerialPort.h"
#include "Platform/Socket.h"
#include "Platform/Thread.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono;

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::set<int> Threads() {
    std::set<int> tids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) tids.insert(std::stoi(e.path().filename()));
    return tids;
}

struct ThreadFigures {
    std::string name;
    uint64_t cpuNs = 0;
    uint64_t switches = 0;
    uint64_t preempted = 0;  // the involuntary part of the switches
};

ThreadFigures Read(int tid) {
    ThreadFigures f;
    const std::string base = "/proc/self/task/" + std::to_string(tid) + "/";
    std::ifstream(base + "comm") >> f.name;
    std::ifstream(base + "schedstat") >> f.cpuNs;
    std::ifstream status(base + "status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream in(line);
        std::string key;
        uint64_t value = 0;
        if (!(in >> key >> value)) continue;
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") f.switches += value;
        if (key == "nonvoluntary_ctxt_switches:") f.preempted += value;
    }
    return f;
}

std::map<int, ThreadFigures> Snapshot(const std::set<int>& tids) {
    std::map<int, ThreadFigures> all;
    for (int tid : tids)
        if (std::filesystem::exists("/proc/self/task/" + std::to_string(tid))) all[tid] = Read(tid);
    return all;
}

struct IdleFigures {
    bool ok = false;
    double seconds = 0;
    uint64_t cpuNs = 0;
    uint64_t switches = 0;
    uint64_t packets = 0;
    std::vector<std::pair<uint64_t, std::string>> busiest;  // switches, thread
};

// Sums the threads' CPU and switches between two snapshots, each thread listed
// by its switches.
void Sum(const std::map<int, ThreadFigures>& first, const std::map<int, ThreadFigures>& last, IdleFigures& out) {
    for (const auto& [tid, f] : last) {
        const auto it = first.find(tid);
        if (it == first.end()) continue;
        const uint64_t cpu = f.cpuNs - it->second.cpuNs;
        const uint64_t sw = f.switches - it->second.switches;
        const uint64_t preempted = f.preempted - it->second.preempted;
        out.cpuNs += cpu;
        out.switches += sw;
        out.busiest.push_back({sw, f.name + " (" + std::to_string(tid) + ", " + std::to_string(cpu / 1000) +
                                       " us, " + std::to_string(preempted) + " preempted)"});
    }
    std::sort(out.busiest.rbegin(), out.busiest.rend());
}

void PrintBusiest(const char* what, const IdleFigures& f) {
    std::fprintf(stderr, "Wake-ups per second of %s over %.1f s:\n", what, f.seconds);
    for (size_t i = 0; i < f.busiest.size() && i < 12; ++i)
        std::fprintf(stderr, "  %8.1f  %s\n", double(f.busiest[i].first) / f.seconds, f.busiest[i].second.c_str());
}

IdleFigures RunIdle(int spanSeconds) {
    IdleFigures out;
    testsupport::IsolatedFolders folders;
    {
        std::ofstream settings(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary);
        settings << "NewHardware,2\r\nUnitMode,1\r\n";
    }
    BoxEmulatorOptions o;
    o.peak = o.baseline;  // a flat force: the stream goes on, no stroke begins
    BoxEmulator box(o);
    std::string error;
    if (!box.Start(&error)) return out;
    ::setenv("STRIVEL_DAQ_PORT", box.Path().c_str(), 1);

    auto logic = platform::Module::Load("StrivelServer");
    auto* start = logic ? logic->Function<void(int, int, int, int, int)>("StartServer") : nullptr;
    auto* stop = logic ? logic->Function<int()>("StopServer") : nullptr;
    if (!start || !stop) return out;
    const std::set<int> before = Threads();
    std::thread starter([start] { start(0, 0, 1, 0, 0); });
    {
        testsupport::CommandClient probe = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
        probe.Receive(milliseconds(2000));  // the logic is up and serving
    }
    std::this_thread::sleep_for(seconds(2));  // start-up work settles
    std::set<int> logicThreads;
    for (int tid : Threads())
        if (!before.count(tid)) logicThreads.insert(tid);

    testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
    std::this_thread::sleep_for(seconds(1));
    const auto first = Snapshot(logicThreads);
    const uint64_t packets0 = box.PacketsSent();
    const auto t0 = steady_clock::now();
    const auto end = t0 + seconds(spanSeconds);
    while (steady_clock::now() < end) client.Receive(milliseconds(200));  // what the logic sends is read
    const auto last = Snapshot(logicThreads);
    out.seconds = duration<double>(steady_clock::now() - t0).count();
    out.packets = box.PacketsSent() - packets0;
    Sum(first, last, out);
    out.ok = true;

    stop();
    starter.join();
    logic.reset();
    box.Stop();
    ::unsetenv("STRIVEL_DAQ_PORT");
    return out;
}

using benchkit::HandOff;

// The first hop of a chain: its reader's wait and read (the packets whose
// bytes came, each handed on), the source's write of one packet (none where
// the source sends by itself) and its count of packets sent, and the reader's stop.
struct FirstHop {
    std::function<int()> receive;
    std::function<bool()> send;
    std::function<uint64_t()> sent;
    std::function<void()> stop;
};

// The chain's CPU and wake-ups over the span, one packet every packetMs.
IdleFigures RunChain(int spanSeconds, unsigned packetMs, const FirstHop& hop) {
    IdleFigures out;
    std::atomic<bool> stop{false};
    HandOff second, third;
    const std::set<int> before = Threads();
    platform::Thread chain[3];
    chain[0].Start("ChainLine", [&] {
        while (!stop)
            for (int n = hop.receive(); n > 0; --n) second.Put();
    });
    chain[1].Start("ChainHop", [&] {
        while (second.Take()) third.Put();
    });
    chain[2].Start("ChainEnd", [&] {
        uint64_t packets = 0;
        while (third.Take()) ++packets;
    });
    std::set<int> tids;
    for (int tid : Threads())
        if (!before.count(tid)) tids.insert(tid);
    std::this_thread::sleep_for(milliseconds(200));
    const auto first = Snapshot(tids);
    const uint64_t sent0 = hop.sent();
    const auto t0 = steady_clock::now();
    auto next = t0;
    while (steady_clock::now() < t0 + seconds(spanSeconds)) {
        next += milliseconds(packetMs);
        std::this_thread::sleep_until(next);
        if (hop.send) hop.send();
    }
    const auto last = Snapshot(tids);
    out.seconds = duration<double>(steady_clock::now() - t0).count();
    out.packets = hop.sent() - sent0;
    Sum(first, last, out);
    stop = true;
    hop.stop();
    second.Stop();
    third.Stop();
    for (auto& t : chain) t.Join();
    out.ok = true;
    return out;
}

// The first hop a byte on a local socket, waited for with poll beside a wake.
IdleFigures RunSocketChain(int spanSeconds, unsigned packetMs) {
    testsupport::IsolatedFolders folders;
    const auto path = folders.Runtime() / "chain";
    platform::Socket listener = platform::UnixListen(path);
    platform::Socket source = platform::UnixConnect(path);
    if (!listener || !source || !platform::WaitReadable(listener, seconds(5))) return {};
    platform::Socket line = platform::Accept(listener);
    if (!line) return {};
    platform::PollWake wake;
    char bytes[64];
    const char packet = 'D';
    std::atomic<uint64_t> sent{0};
    const FirstHop hop{
        [&] { return platform::WaitReadable({&line}, wake, seconds(1)) && platform::Recv(line, bytes, sizeof bytes).Ok() ? 1 : 0; },
        [&] {
            const bool ok = platform::SendAll(source, &packet, 1, seconds(1)) == platform::SendStatus::Ok;
            if (ok) ++sent;
            return ok;
        },
        [&] { return sent.load(); }, [&] { wake.Notify(); }};
    return RunChain(spanSeconds, packetMs, hop);
}

// The first hop the box emulator's pseudo-terminal as the logic has it: the
// emulator told to sample as the logic tells it, with the same flat force,
// its stream read through the serial port the logic's link uses and cut
// into frames as the logic's reader cuts it, each frame handed on. The
// emulator makes its samples on the same cores beside the chain as beside
// the logic.
IdleFigures RunTerminalChain(int spanSeconds, BoxEmulatorOptions box, const stDaqConfigBlock& sampling) {
    box.peak = box.baseline;
    BoxEmulator emulator(box);
    platform::SerialPort port;
    std::string error;
    if (!emulator.Start(&error) || !port.Open(emulator.Path(), 921600, &error)) return {};
    const std::string config = MakeConfigFrame(sampling);
    if (!port.Write(reinterpret_cast<const uint8_t*>(config.data()), config.size(), 1000)) return {};
    std::vector<uint8_t> chunk(DAQ_READ_MAX);
    FrameCutter cutter;
    int frames = 0;
    const FrameCutter::FrameFn onFrame = [&](std::string_view) { ++frames; };
    const FrameCutter::FaultFn onFault = [](FrameCutter::Fault) {};
    const FirstHop hop{[&] {
                           frames = 0;
                           const int n = port.Read(chunk.data(), chunk.size(), 1000);
                           if (n > 0) cutter.Feed(chunk.data(), size_t(n), onFrame, onFault);
                           return frames;
                       },
                       nullptr, [&] { return emulator.PacketsSent(); }, [&] { port.Interrupt(); }};
    IdleFigures out = RunChain(spanSeconds, box.packetMs, hop);
    emulator.Stop();
    return out;
}

bool Measured(const IdleFigures& f) { return f.ok && f.seconds > 0; }
double CpuPercent(const IdleFigures& f) { return 100.0 * double(f.cpuNs) / 1e9 / f.seconds; }
double PerSecond(uint64_t n, const IdleFigures& f) { return double(n) / f.seconds; }

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_LogicIdleOnStreamingBox(benchmark::State& state) {
    const int span = EnvInt("STRIVEL_BENCH_IDLE_S", 4);
    const int rounds = std::max(1, EnvInt("STRIVEL_BENCH_IDLE_ROUNDS", 5));
    const BoxEmulatorOptions box;
    // What the logic tells the box in the unit mode set above: ADC 1 (force) and ADC 3 (distance).
    stDaqConfigBlock sampling;
    sampling.adcEnable = 0x05;
    sampling.adcInput = 3;
    sampling.clampTime[0] = sampling.clampTime[1] = 25;
    sampling.gain[0] = sampling.gain[1] = 1;
    // One span each of the logic, the socket chain and the terminal chain per round.
    std::vector<IdleFigures> figures[3];
    const std::function<IdleFigures()> measure[3] = {
        [span] { return RunIdle(span); },
        [span, &box] { return RunSocketChain(span, box.packetMs); },
        [span, &box, &sampling] { return RunTerminalChain(span, box, sampling); },
    };
    for (auto _ : state)
        for (int r = 0; r < rounds; ++r)
            for (int k = 0; k < 3; ++k) {
                const int which = (r + k) % 3;
                figures[which].push_back(measure[which]());
            }
    const std::vector<IdleFigures>& logic = figures[0];
    for (const IdleFigures& f : logic)
        if (!Measured(f)) {
            state.SkipWithError("the logic did not start on the box emulator");
            return;
        }
    std::vector<double> cpu, wakeups, packets, perPacket, perWakeup;
    for (const IdleFigures& f : logic) {
        cpu.push_back(CpuPercent(f));
        wakeups.push_back(PerSecond(f.switches, f));
        packets.push_back(PerSecond(f.packets, f));
        perPacket.push_back(f.packets ? double(f.switches) / double(f.packets) : 0);
        perWakeup.push_back(f.switches ? double(f.cpuNs) / 1000.0 / double(f.switches) : 0);
    }
    state.counters["rounds"] = double(rounds);
    state.counters["cpu_percent"] = Median(cpu);
    state.counters["wakeups_per_s"] = Median(wakeups);
    state.counters["packets_per_s"] = Median(packets);
    state.counters["wakeups_per_packet"] = Median(perPacket);
    state.counters["cpu_us_per_wakeup"] = Median(perWakeup);
    // A chain's figures and the logic's over the chain's, round by round.
    const auto chainFigures = [&](const std::vector<IdleFigures>& chain, const std::string& prefix,
                                  const std::string& ratio) {
        std::vector<double> chainCpu, chainWakeups, ratios;
        for (size_t r = 0; r < chain.size(); ++r) {
            if (!Measured(chain[r])) continue;
            chainCpu.push_back(CpuPercent(chain[r]));
            chainWakeups.push_back(PerSecond(chain[r].switches, chain[r]));
            if (chainCpu.back() > 0) ratios.push_back(cpu[r] / chainCpu.back());
        }
        if (chainCpu.empty()) return;
        state.counters[prefix + "cpu_percent"] = Median(chainCpu);
        state.counters[prefix + "wakeups_per_s"] = Median(chainWakeups);
        if (!ratios.empty()) state.counters[ratio] = Median(ratios);
    };
    chainFigures(figures[1], "chain_", "cpu_x_chain");
    chainFigures(figures[2], "pty_chain_", "cpu_x_pty_chain");
    for (size_t r = 0; r < logic.size(); ++r) {
        const auto of = [&](const std::vector<IdleFigures>& chain) {
            return r < chain.size() && Measured(chain[r]) ? CpuPercent(chain[r]) : 0.0;
        };
        const double socketCpu = of(figures[1]), terminalCpu = of(figures[2]);
        std::fprintf(stderr, "Round %zu: the logic %.3f %% of a core, the socket chain %.3f %% (%.2fx), "
                     "the pseudo-terminal chain %.3f %% (%.2fx)\n", r + 1, cpu[r], socketCpu,
                     socketCpu > 0 ? cpu[r] / socketCpu : 0.0, terminalCpu, terminalCpu > 0 ? cpu[r] / terminalCpu : 0.0);
    }
    // The threads of the last round.
    PrintBusiest("the logic's threads", logic.back());
    if (Measured(figures[1].back())) PrintBusiest("the bare chain's threads (socket first hop)", figures[1].back());
    if (Measured(figures[2].back()))
        PrintBusiest("the bare chain's threads (pseudo-terminal first hop)", figures[2].back());
}

BENCHMARK(BM_LogicIdleOnStreamingBox)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
