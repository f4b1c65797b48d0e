#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SerialPort.h"

using namespace std::chrono_literals;
using namespace platform;

namespace {

// A reader waiting on a silent line is ended by an interrupt from another
// thread, long before its limit, and stays interrupted until the next open;
// bytes on the line are read as before.
TEST(SerialPort, InterruptEndsAWaitingReadUntilTheNextOpen) {
    PseudoTerminal line;
    std::string error;
    ASSERT_TRUE(line.Open(&error)) << error;
    SerialPort port;
    ASSERT_TRUE(port.Open(line.Path(), 921600, &error)) << error;

    uint8_t buffer[64];
    const auto began = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        port.Interrupt();
    });
    // Far longer than any wake takes: ending early shows the interrupt did it.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 20000), 0);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 20000), 0) << "still interrupted: the reader sees its stop at once";

    ASSERT_TRUE(port.Open(line.Path(), 921600, &error)) << error;
    const uint8_t bytes[] = {0x02, 'D', 0x0D};
    ASSERT_TRUE(line.Write(bytes, sizeof bytes, 1000));
    ASSERT_EQ(port.Read(buffer, sizeof buffer, 30000), 3) << "a fresh open reads again";
    EXPECT_EQ(std::memcmp(buffer, bytes, 3), 0);
}

struct OpenLine {
    OpenLine() {
        std::string error;
        EXPECT_TRUE(line.Open(&error)) << error;
        EXPECT_TRUE(port.Open(line.Path(), 921600, &error)) << error;
    }
    bool Put(const std::string& bytes) {
        return line.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1000);
    }
    PseudoTerminal line;
    SerialPort port;
};

// Pieces that come while the reader is busy between two reads, or that it
// takes in several reads of a small buffer, are all read, in order, each soon
// after it came: none waits for the next piece or for the read's limit.
TEST(SerialPort, PiecesAreReadWholeAndInOrderHoweverTheyFall) {
    OpenLine l;
    std::string sent;
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) sent += std::string(size_t(1 + random() % 60), char('A' + i % 26));
    std::thread writer([&] {
        std::mt19937 pause(11);
        size_t at = 0;
        while (at < sent.size()) {
            const size_t n = std::min<size_t>(sent.size() - at, 1 + pause() % 120);
            ASSERT_TRUE(l.Put(sent.substr(at, n)));
            at += n;
            if (pause() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(pause() % 2000));
        }
    });
    std::string got;
    uint8_t buffer[64];  // smaller than many pieces: a read often leaves bytes behind
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        const int n = l.port.Read(buffer, sizeof buffer, 30000);
        ASSERT_GE(n, 0) << "the line did not fail";
        got.append(reinterpret_cast<const char*>(buffer), size_t(n));
    }
    writer.join();
    EXPECT_EQ(got, sent);
}

// A read that fills the buffer leaves the rest for the next read, which
// takes it at once; a read that then finds nothing is no failure, and the
// line goes on.
TEST(SerialPort, BytesLeftByAFullReadAreTakenWithoutWaiting) {
    OpenLine l;
    std::string sent(1000, 0);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 7);
    ASSERT_TRUE(l.Put(sent));
    std::this_thread::sleep_for(50ms);  // all of it has reached the terminal side
    std::string got;
    uint8_t buffer[100];
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(l.port.Read(buffer, sizeof buffer, 30000), 100) << "read " << i;
        got.append(reinterpret_cast<const char*>(buffer), sizeof buffer);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "no read sat out its limit";
    EXPECT_EQ(got, sent);
    EXPECT_EQ(l.port.Read(buffer, sizeof buffer, 50), 0) << "nothing more: no failure either";
    ASSERT_TRUE(l.Put("next"));
    ASSERT_EQ(l.port.Read(buffer, sizeof buffer, 30000), 4);
    EXPECT_EQ(std::memcmp(buffer, "next", 4), 0);
}

// A line that goes away while the reader waits (the box unplugged) ends the
// wait at once as a failure, so the reader can reopen.
TEST(SerialPort, HangUpEndsAWaitingReadAsAFailure) {
    OpenLine l;
    uint8_t buffer[64];
    const auto began = std::chrono::steady_clock::now();
    std::thread unplug([&] {
        std::this_thread::sleep_for(50ms);
        l.line.Close();
    });
    EXPECT_EQ(l.port.Read(buffer, sizeof buffer, 20000), -1);
    unplug.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(l.port.Read(buffer, sizeof buffer, 20000), -1) << "and stays failed";
}

}  // namespace
