#pragma once

// Fixtures of the device tests: a fresh data folder per test, a link that
// records what the device writes, and a channel side that records what the
// device hands to the logic.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "StrivelLogic/DeviceVexum/ChannelSide.h"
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
    int Read(uint8_t*, size_t, std::chrono::milliseconds timeout) override {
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
