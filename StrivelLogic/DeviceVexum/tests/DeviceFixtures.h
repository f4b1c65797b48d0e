#pragma once

// Fixtures of the device tests: a fresh data folder per test, a link that
// records what the device writes, a channel side that records what the
// device hands to the logic, timers on a clock the test moves, and a real
// channel block with the machine I/O records.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Shared/Contracts/ChannelBase.h"
#include "StrivelLogic/DeviceVexum/ChannelSide.h"
#include "StrivelLogic/DeviceVexum/DeviceTimers.h"
#include "StrivelLogic/DeviceVexum/Link.h"

// A fresh folder as STRIVEL_DATA_DIR and STRIVEL_RUNTIME_DIR, removed afterwards.
class TempDataDir {
public:
    TempDataDir() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 ("strivel-device-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path / "CurSettings");
        std::filesystem::create_directories(m_path / "run");
        setenv("STRIVEL_DATA_DIR", m_path.c_str(), 1);
        setenv("STRIVEL_RUNTIME_DIR", (m_path / "run").c_str(), 1);
    }
    ~TempDataDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// What a fake link saw; shared by every link the factory makes.
struct FakeWire {
    std::mutex lock;
    std::vector<std::string> written;
    std::atomic<bool> present{true};
    std::atomic<int> opens{0};
    std::string incoming;  // bytes the box sends, read by the next reads

    void Receive(std::string_view bytes) {
        std::lock_guard l(lock);
        incoming += bytes;
    }

    std::vector<std::string> Written() {
        std::lock_guard l(lock);
        return written;
    }
    size_t CountLetter(char letter, int third = -1) {
        size_t n = 0;
        for (const auto& f : Written())
            if (f.size() > 2 && f[1] == letter && (third < 0 || uint8_t(f[2]) == third)) ++n;
        return n;
    }
};

class FakeLink final : public IBoxLink {
public:
    explicit FakeLink(std::shared_ptr<FakeWire> wire) : m_wire(std::move(wire)) {}
    bool Open() override {
        if (!m_wire->present) return false;
        ++m_wire->opens;
        return true;
    }
    int Read(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout) override {
        {
            std::lock_guard l(m_wire->lock);
            if (m_wire->present && !m_wire->incoming.empty()) {
                const size_t n = std::min(capacity, m_wire->incoming.size());
                std::copy_n(m_wire->incoming.begin(), n, buffer);
                m_wire->incoming.erase(0, n);
                return int(n);
            }
        }
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(5)));
        return m_wire->present ? 0 : -1;
    }
    bool Write(std::string_view bytes) override {
        if (!m_wire->present) return false;
        std::lock_guard l(m_wire->lock);
        m_wire->written.emplace_back(bytes);
        return true;
    }
    void Close() override {}
    std::string Name() const override { return "fake"; }

private:
    std::shared_ptr<FakeWire> m_wire;
};

inline BoxLinkFactory FakeFactory(std::shared_ptr<FakeWire> wire) {
    return [wire](uint32_t) { return std::make_unique<FakeLink>(wire); };
}

// Records what the device gives the logic's channel block.
struct SideLog {
    uint8_t unitMode = 0;
    int replies = 0;
    uint16_t sampleRate = 0;
    uint8_t firmware = 0;
    std::vector<int> counters;          // counter of every counted log entry (0 = none)
    std::vector<int16_t> ring[2];
    size_t ringCapacity[2] = {0, 0};
    bool ringDistance = false;
    std::unique_ptr<stPointStreamRequest> stream;
    std::vector<CmdPtr> outA;
    std::vector<CmdPtr> clients;
};

class RecordingSide final : public IChannelSide {
public:
    explicit RecordingSide(SideLog& log) : m(log) {}
    uint8_t UnitMode() override { return m.unitMode; }
    void OnBoxReply(uint8_t firmware, uint16_t rate, uint8_t, uint8_t) override {
        ++m.replies;
        m.sampleRate = rate;
        m.firmware = firmware;
    }
    void CountDeviceError(int counter) override { m.counters.push_back(counter); }
    bool RingWritable(int g) override { return m.ring[g].size() < m.ringCapacity[g]; }
    bool RingDistance(int) override { return m.ringDistance; }
    void RingPut(int g, int16_t v) override { m.ring[g].push_back(v); }
    stPointStreamRequest* PointStream() override { return m.stream.get(); }
    uint8_t MeasureMode() override { return 1; }
    void PushOutA(CmdPtr cmd) override { m.outA.push_back(std::move(cmd)); }
    void PostToClients(CmdPtr cmd) override { m.clients.push_back(std::move(cmd)); }

private:
    SideLog& m;
};

// A clock in whole milliseconds that only the test moves. AdvanceTo runs every
// timer that falls due, in order of due time, with the clock at that time.
class FakeClock {
public:
    int64_t Now() {
        std::lock_guard l(m_lock);
        return m_now;
    }
    size_t Pending() {
        std::lock_guard l(m_lock);
        return m_queue.size();
    }
    void AdvanceTo(int64_t t) {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard l(m_lock);
                if (m_queue.empty() || m_queue.begin()->first.first > t) break;
                auto it = m_queue.begin();
                m_now = it->first.first;
                fn = std::move(it->second);
                m_queue.erase(it);
            }
            fn();  // unlocked: a callback may start or cancel timers
        }
        std::lock_guard l(m_lock);
        m_now = std::max(m_now, t);
    }
    void Advance(int64_t ms) { AdvanceTo(Now() + ms); }

    IDeviceTimers::Id Start(int64_t due, std::function<void()> fn) {
        std::lock_guard l(m_lock);
        const IDeviceTimers::Id id = m_next++;
        m_queue.emplace(std::make_pair(m_now + std::max<int64_t>(0, due), id), std::move(fn));
        return id;
    }
    void Cancel(IDeviceTimers::Id id) {
        std::lock_guard l(m_lock);
        std::erase_if(m_queue, [&](const auto& entry) { return entry.first.second == id; });
    }
    void CancelAll() {
        std::lock_guard l(m_lock);
        m_queue.clear();
    }

private:
    std::mutex m_lock;
    int64_t m_now = 0;
    IDeviceTimers::Id m_next = 1;
    std::map<std::pair<int64_t, IDeviceTimers::Id>, std::function<void()>> m_queue;
};

class FakeTimers final : public IDeviceTimers {
public:
    explicit FakeTimers(std::shared_ptr<FakeClock> clock) : m_clock(std::move(clock)) {}
    Id Start(std::chrono::milliseconds due, std::function<void()> callback) override {
        return m_clock->Start(due.count(), std::move(callback));
    }
    void Cancel(Id id) override { m_clock->Cancel(id); }
    void CancelAll() override { m_clock->CancelAll(); }

private:
    std::shared_ptr<FakeClock> m_clock;
};

// The logic's channel block with its machine I/O and device records, and its
// outgoing queues: A, and B while the remote flag is set.
struct MachineIO {
    CChannelBase block;
    CommandQueue outA;
    CommandQueue outB;
    std::atomic<uint8_t> remote{0};
    std::shared_ptr<CObjConfigMachineOutputs> outputs = std::make_shared<CObjConfigMachineOutputs>();
    std::shared_ptr<CObjConfigMachineInputs> inputs = std::make_shared<CObjConfigMachineInputs>();
    std::shared_ptr<CObjConfigDevice> device = std::make_shared<CObjConfigDevice>();

    explicit MachineIO(uint8_t unitMode = 1, uint8_t groups = 1) {
        block.m_pqOutA = &outA;
        block.m_pqOutB = &outB;
        block.m_pbRemoteConnected = &remote;
        block.m_spMachineOutputs = outputs;
        block.m_spMachineInputs = inputs;
        block.m_spConfigDevice = device;
        SetUnitMode(unitMode, groups);
        // Every channel analyses and runs: no learn output comes on by itself.
        for (auto& r : block.m_ChannelRec) r.learningState = 0;
        for (auto& running : block.m_bGroupRunning) running = 1;
    }
    void SetUnitMode(uint8_t mode, uint8_t groups) {
        device->m_Block[1] = mode;  // the device record's machine type
        block.m_nBlockUnitMode = mode;
        block.m_nGroups = groups;
    }
    // One output definition; the rest of the record stays as it is.
    void Output(int k, uint8_t function, uint8_t channel = 0, uint8_t failReset = 0, uint8_t relay = 0,
                uint16_t duration = 250, uint16_t delay = 0) {
        outputs->Set(k, CObjConfigMachineOutputs::kFunction, function);
        outputs->Set(k, CObjConfigMachineOutputs::kChannel, channel);
        outputs->Set(k, CObjConfigMachineOutputs::kFailReset, failReset);
        outputs->Set(k, CObjConfigMachineOutputs::kContact, relay);
        outputs->SetDuration(k, duration);
        outputs->SetDelay(k, delay);
    }
    void NoOutputs() {
        for (int k = 0; k < 6; ++k) Output(k, MI_OUT_DISABLED);
    }
    // One input definition; the block takes the assignments from the record.
    void Input(int k, uint32_t function, uint8_t group = 0, int32_t logic = 0, uint32_t timeout = 500) {
        inputs->SetInput(k, function, logic, timeout, group);
        block.SetMachineInputs(inputs);
    }
    static std::vector<std::string> Drain(CommandQueue& q) {
        std::vector<std::string> out;
        CmdPtr cmd;
        while (q.try_dequeue(cmd)) out.push_back(cmd->Serialize());
        return out;
    }
    std::vector<std::string> NoticesA() { return Drain(outA); }
    std::vector<std::string> NoticesB() { return Drain(outB); }
};

// A mode notice as it is serialised: 14 mode channel.
inline std::string Notice(uint8_t mode, uint8_t channel) {
    return std::string{char(0x14), char(mode), char(channel)};
}
