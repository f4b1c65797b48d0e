#pragma once

// The fixture of the machine output and input tests: the device on a fake
// link and a fake timer clock, wired to a real channel block whose records
// the tests fill, the box having answered.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "StrivelLogic/DeviceVexum/Device.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceFixtures.h"

using Changes = std::vector<std::pair<int64_t, bool>>;

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DeviceIO : public ::testing::Test {
protected:
    void SetUp() override { Make(1, 1); }

    // A fresh block, clock, wire and device for one unit mode; `beforeReply`
    // may fill the block before the box answers.
    void Make(uint8_t unitMode, uint8_t groups, const std::function<void()>& beforeReply = {}) {
        m_device.reset();
        m_io = std::make_unique<MachineIO>(unitMode, groups);
        m_clock = std::make_shared<FakeClock>();
        m_wire = std::make_shared<FakeWire>();
        m_device = std::make_unique<CDeviceVexum>(FakeFactory(m_wire), std::make_unique<FakeTimers>(m_clock));
        m_device->m_pChannel = &m_io->block;
        m_device->Start(false);
        if (beforeReply) beforeReply();
        stDaqConfigBlock reply;
        reply.firmware = 2;
        reply.sampleRate = 1000;
        Feed(MakeConfigReply(reply));
        // The answer replaced the device record: a test prepares the one in force.
        m_io->device = m_io->block.m_spConfigDevice.load();
        m_io->NoticesA();
        m_io->NoticesB();
    }

    void Feed(const std::string& frame) {
        m_device->DecodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), uint16_t(frame.size()));
    }
    // A 'D' packet of ADC 1, its sensor connected (or not), with these input levels.
    void Inputs(uint8_t bits, bool sensor = true) {
        Feed(MakeDataPacket(0, sensor ? 0x11 : 0x01, bits, std::vector<uint16_t>{1000}));
    }

    bool Bit(int i) { return (m_device->OutputWord() >> i) & 1; }
    ChannelStateRecord& Channel(int c) { return m_io->block.m_ChannelRec[c]; }
    std::filesystem::path LogicIOFile() { return m_dir.Path() / "CurSettings" / kLogicIOFileName; }

    // Runs `start` at fake time 0, then moves the clock 1 ms at a time up to
    // `until`, calling `at` at each step; gives the times output i's word bit changed.
    Changes Timeline(int i, int64_t until, const std::function<void()>& start,
                     const std::function<void(int64_t)>& at = {}) {
        Changes changes;
        bool last = Bit(i);
        start();
        for (int64_t t = 0; t <= until; ++t) {
            m_clock->AdvanceTo(t);
            if (at) at(t);
            if (Bit(i) != last) changes.emplace_back(t, last = Bit(i));
        }
        return changes;
    }

    TempDataDir m_dir;
    std::unique_ptr<MachineIO> m_io;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakeWire> m_wire;
    std::unique_ptr<CDeviceVexum> m_device;
};
