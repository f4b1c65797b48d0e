#pragma once

// Test support for the operator document: the application's event loop
// pumped while waiting, a window that records every message it gets, a fake
// logic that listens where the real one does and reads the frames the
// document sends, and curve and record commands made from real records.

#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/RuntimeFolder.h"
#include "Platform/Socket.h"
#include "Platform/Ui/Messages.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"

namespace doctest {

using namespace std::chrono_literals;

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "strivel-document-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the GUI thread's events until pred holds or the limit passes.
inline bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = testsupport::kEventLimit) {
    App();
    const auto end = std::chrono::steady_clock::now() + limit;
    uitest::NestedModalGuard guard(limit);
    while (true) {
        guard.ProcessEvents();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
}

inline void Pump(std::chrono::milliseconds d) { PumpUntil([] { return false; }, d); }

// Lets every output of the unit's machine outputs record end by time, so that
// strokes go on after a fail with no OK on a result box (the document must
// hold the unit's record first).
inline void FailOutputsEndByTime(CCommDoc& doc) {
    ASSERT_TRUE(PumpUntil([&] { return bool(doc.m_Config.m_spMachineOutputs); }));
    auto* outputs = dynamic_cast<CObjConfigMachineOutputs*>(doc.m_Config.m_spMachineOutputs.get());
    ASSERT_NE(outputs, nullptr);
    for (int k = 0; k < CObjConfigMachineOutputs::kOutputs; ++k) {
        outputs->Set(k, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);
        outputs->Set(k, CObjConfigMachineOutputs::kResetChoice, 0);
    }
    doc.SendRecord(*outputs);
}

struct Recorded {
    unsigned id;
    ui::WPARAM w;
    ui::LPARAM l;
    std::string bytes;  // a BytesPayload's or TextPayload's content
};

// A window that answers every private message number by recording it.
class RecordingWindow : public QObject {
public:
    RecordingWindow() {
        ui::MessageMap& map = ui::MessageMap::Of(this);
        for (unsigned id = 1000; id < 2000; ++id)
            map.On(id, [this](ui::Message& m) -> ui::LRESULT {
                std::string bytes;
                if (auto* b = dynamic_cast<BytesPayload*>(m.payload.get())) bytes = b->bytes;
                if (auto* t = dynamic_cast<TextPayload*>(m.payload.get())) bytes = t->text;
                if (auto* n = dynamic_cast<NamesPayload*>(m.payload.get()))
                    for (const std::string& name : n->names) bytes += name + "|";
                messages.push_back({m.id, m.wParam, m.lParam, bytes});
                return 0;
            });
    }
    int Count(unsigned id) const {
        int n = 0;
        for (const Recorded& r : messages) n += r.id == id;
        return n;
    }
    bool Has(unsigned id, ui::WPARAM w, ui::LPARAM l) const {
        for (const Recorded& r : messages)
            if (r.id == id && r.w == w && r.l == l) return true;
        return false;
    }
    std::vector<Recorded> messages;
};

// Listens where the logic's local link does (or on a TCP port) and keeps
// every command that the connected client sends.
class FakeLogic {
public:
    static std::unique_ptr<FakeLogic> Local() {
        auto f = std::unique_ptr<FakeLogic>(new FakeLogic);
        f->m_listener = platform::UnixListen(platform::RuntimeFolder() / "IPC_Server");
        f->Start();
        return f;
    }
    static std::unique_ptr<FakeLogic> Tcp() {
        auto f = std::unique_ptr<FakeLogic>(new FakeLogic);
        f->m_listener = platform::TcpListen(0, 4, "127.0.0.1");
        f->Start();
        return f;
    }
    uint16_t Port() const { return platform::LocalPort(m_listener); }
    int Connections() const { return m_nConnections.load(); }
    ~FakeLogic() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    bool Listening() const { return m_listener.Valid(); }
    bool WaitClient(std::chrono::milliseconds limit = testsupport::kEventLimit) {
        return PumpUntil([this] { return Connected(); }, limit);
    }
    bool Connected() const {
        std::lock_guard lock(m_lock);
        return m_client.Valid();
    }
    bool SendRaw(std::string_view bytes) {
        std::lock_guard lock(m_lock);
        return m_client.Valid() &&
               platform::SendAll(m_client, bytes.data(), bytes.size(), 2s) == platform::SendStatus::Ok;
    }
    bool Send(const CCmdBase& cmd) { return SendRaw(frame::Encode(cmd)); }
    bool Send(const std::string& serialized) { return SendRaw(frame::Encode(serialized)); }
    void DropClient() {
        std::lock_guard lock(m_lock);
        m_client.Close();
    }
    // The serialised commands received so far.
    std::vector<std::string> Received() const {
        std::lock_guard lock(m_lock);
        return m_received;
    }
    int CountWithPrefix(std::string_view prefix) const {
        int n = 0;
        for (const std::string& s : Received()) n += s.rfind(prefix, 0) == 0;
        return n;
    }
    void ClearReceived() {
        std::lock_guard lock(m_lock);
        m_received.clear();
    }
    // Forgets everything the document sent before this call, however late the
    // link delivers it: once the events waiting on this thread have run, a
    // marker sent behind their commands comes in behind them, and what was
    // received up to the marker goes.
    bool ClearSentBy(CCommDoc& doc) {
        static const std::string marker = CCmdBase(kMarkerCode, "settled").Serialize();
        Pump(30ms);
        doc.SendCommand(std::make_shared<CCmdBase>(kMarkerCode, "settled"));
        const bool came = PumpUntil([&] {
            const std::vector<std::string> all = Received();
            return std::find(all.begin(), all.end(), marker) != all.end();
        });
        std::lock_guard lock(m_lock);
        const auto at = std::find(m_received.begin(), m_received.end(), marker);
        m_received.erase(m_received.begin(), at == m_received.end() ? at : at + 1);
        return came;
    }

private:
    static constexpr uint8_t kMarkerCode = 0xEE;  // no command of the link
    FakeLogic() = default;
    void Start() {
        m_thread = std::thread([this] {
            std::string buffer(65536, '\0');
            frame::FrameCutter cutter;
            while (!m_stop) {
                if (!Connected()) {
                    if (platform::WaitReadable(m_listener, 10ms)) {
                        platform::Socket s = platform::Accept(m_listener);
                        if (s.Valid()) {
                            std::lock_guard lock(m_lock);
                            m_client = std::move(s);
                            cutter.Reset();
                            ++m_nConnections;
                        }
                    }
                    continue;
                }
                int fd;
                {
                    std::lock_guard lock(m_lock);
                    fd = m_client.Fd();
                }
                platform::Socket view(fd);
                const bool readable = platform::WaitReadable(view, 10ms);
                platform::IoResult r{};
                if (readable) r = platform::Recv(view, buffer.data(), buffer.size());
                view.Release();
                if (!readable || r.WouldBlock()) continue;
                if (!r.Ok()) {
                    DropClient();
                    continue;
                }
                cutter.Append(std::string_view(buffer.data(), size_t(r.bytes)));
                while (CmdPtr cmd = cutter.Next()) {
                    std::lock_guard lock(m_lock);
                    m_received.push_back(cmd->Serialize());
                }
            }
        });
    }

    platform::Socket m_listener;
    mutable std::mutex m_lock;
    platform::Socket m_client;
    std::vector<std::string> m_received;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_nConnections{0};
    std::thread m_thread;
};

// Probes that make the document decide for operator mode and touch nothing.
inline CCommDoc::Options OperatorOptions() {
    CCommDoc::Options o;
    o.probes.serviceExists = [] { return true; };
    o.probes.processNames = [] { return std::vector<std::string>{"strivel"}; };
    o.probes.firewallSetup = [] { return false; };
    return o;
}

// The same, with the program folder (users, security log, settings files) in `folder`.
inline CCommDoc::Options OperatorOptionsIn(const std::filesystem::path& folder) {
    CCommDoc::Options o = OperatorOptions();
    o.programFolder = folder;
    return o;
}

// A run or reference curve command of a channel with the given counters.
inline CmdPtr CurveCommand(int channel, int marker1, bool learn = false, bool pass = true, int marker2 = 0) {
    CObjCurveVZK c(channel, learn ? 1 : 0);
    c.m_Block.marker1.value = uint32_t(marker1);
    c.m_Block.marker2.value = uint32_t(marker2);
    c.m_Block.peak = 2000.0f + float(marker1);
    c.m_Block.sequence = uint8_t(marker1);
    if (!pass) c.m_Block.status[0] = 1;
    for (int i = 0; i < 20; ++i) c.m_Points.push_back(i * 10.0);
    return MakeCommand(c.Serialized());
}

inline CmdPtr RecordCmd(const CObjConfig& r) { return MakeCommand(r.Serialized()); }

inline CmdPtr DeviceRecord(uint8_t unitMode) {
    CObjConfigDevice d;
    d.Reset();
    d.SetByte(0, unitMode);
    return RecordCmd(d);
}

inline CmdPtr GuiRecord(int channel, uint8_t mark) {
    CObjConfigGUI g;
    g.Reset();
    g.m_nIndex = channel;
    g.SetByte(13, mark);
    return RecordCmd(g);
}

}  // namespace doctest
