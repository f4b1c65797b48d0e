#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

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

}  // namespace
