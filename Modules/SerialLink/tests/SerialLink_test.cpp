// The serial module loaded by name, on a pseudo-terminal.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "Platform/Module.h"
#include "Platform/SerialPort.h"
#include "Shared/Contracts/SerialLinkBase.h"
#include "tests/support/Waits.h"

namespace {

using namespace std::chrono_literals;

// Runs the serial module against a pseudo-terminal that stands in for the device behind a COM
// name. The client's reader thread delivers received bytes to a Recorder, where the test thread
// waits for them under a mutex, while bytes sent by the client are read back at the terminal's
// other end. The owner and the baud rate have to be set before Open, which starts the reader and
// uses the rate.
class Recorder : public CSerialCommDoc {
public:
    void OnSerialReceive(std::string bytes) override {
        std::lock_guard lock(m_mutex);
        m_bytes += bytes;
        m_changed.notify_all();
    }
    std::string WaitFor(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        // The predicate also covers bytes that came in before the wait began. On a timeout the
        // bytes so far are returned, so the caller's comparison shows what is lacking.
        m_changed.wait_for(lock, limit, [&] { return m_bytes.size() >= n; });
        return m_bytes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_bytes;
};

std::string ReadAtLeast(platform::PseudoTerminal& pty, size_t n) {
    std::string got;
    uint8_t buffer[512];
    // One read may bring only part of the data, so the pieces are joined until n bytes are there
    // or the wait gives up.
    testsupport::WaitUntil([&] {
        const int r = pty.Read(buffer, sizeof buffer, 50);
        if (r > 0) got.append(reinterpret_cast<char*>(buffer), size_t(r));
        return got.size() >= n;
    });
    return got;
}

class SerialLink : public ::testing::Test {
protected:
    void SetUp() override {
        module = platform::Module::Load(kSerialLinkModule);
        ASSERT_TRUE(module);
        auto* make = module->Function<GetLocalCommFn>(kGetLocalComm);
        ASSERT_TRUE(make);
        client.reset(make());
        ASSERT_TRUE(client);
        client->m_pOwner = &owner;
        client->SetBaudRate(115200);
        std::string error;
        ASSERT_TRUE(pty.Open(&error)) << error;
    }
    void TearDown() override {
        // Destroying the client joins its reader thread, so no callback can reach the owner
        // afterwards; the module must still be loaded while the destructor runs.
        client.reset();
        ::unsetenv("STRIVEL_COM1");
        ::unsetenv("STRIVEL_COM9");
    }

    std::unique_ptr<platform::Module> module;
    Recorder owner;
    std::unique_ptr<CLocalCommBase> client;
    platform::PseudoTerminal pty;
};

TEST_F(SerialLink, Com1IsTheConfiguredDeviceAndCarriesBytesBothWays) {
    ::setenv("STRIVEL_COM1", pty.Path().c_str(), 1);
    ASSERT_TRUE(client->Open("COM1"));
    EXPECT_TRUE(client->IsOpen());

    // The explicit length is needed because the bytes contain zeros. The 0x03 among them is the
    // interrupt character of a terminal that is not in raw mode.
    const std::string down("\x02\x00\x00\x00\x0e\x00\x00\x00\x0e\x37\x01\xff\x03\x01", 14);
    ASSERT_TRUE(pty.Write(reinterpret_cast<const uint8_t*>(down.data()), down.size(), 1000));
    EXPECT_EQ(owner.WaitFor(down.size(), testsupport::kEventLimit), down);

    // With a 512-byte buffer at the receiving end, 3000 bytes take at least six reads.
    const std::string up(3000, '\x5a');
    ASSERT_TRUE(client->Send(up));
    EXPECT_EQ(ReadAtLeast(pty, up.size()), up);

    client->Close();
    EXPECT_FALSE(client->IsOpen());
    EXPECT_FALSE(client->Send("x"));
}

TEST_F(SerialLink, NamesThatAreNoPortOrNoDeviceDoNotOpen) {
    ::setenv("STRIVEL_COM9", "/nonexistent/strivel-tty", 1);
    // COM9 is a well-formed name whose device cannot be opened; the others are not names of a COM
    // port, a device path included.
    for (const char* name : {"COM9", "COM0", "COM", "COMx", "LPT1", "/dev/null", ""}) {
        EXPECT_FALSE(client->Open(name)) << name;
        EXPECT_FALSE(client->IsOpen()) << name;
    }
}

}  // namespace
