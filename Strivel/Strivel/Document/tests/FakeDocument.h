/*
 * Stands in for the document behind both the link and the relay, so one object can serve either
 * interface. Getters hand back what the test has put into the public fields, while outgoing calls
 * are only logged and trigger nothing further. Records, commands, frames and window messages are
 * logged under one mutex, so they may come from another thread. Frames() and Commands() copy their
 * logs under that lock; a test that reads the other logs directly must hold the mutex or be sure
 * that no more calls are coming.
 */
#pragma once

// A document for the link's and the relay's tests: records and curves set by
// the test, and a log of everything sent to the logic and to the windows.

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/Document/SerialRelay.h"

// Equality covers the payload as well, so a test can compare a logged message with a complete
// expected one. The target also tells a posted message from a sent one.
struct WindowMessage {
    enum Target { FirstView, FirstViewSent, MainWindow } target;
    unsigned id;
    uintptr_t wParam;
    intptr_t lParam;
    std::string payload;
    bool operator==(const WindowMessage&) const = default;
};

class FakeDocument : public IHPXDocument, public ISerialRelayDocument {
public:
    // The two plain arrays have no initialisers of their own. A test starts with no channel in use
    // and all three device groups connected.
    FakeDocument() {
        for (bool& b : inUse) b = false;
        for (bool& b : connected) b = true;
    }

    std::shared_ptr<CObjConfigDevice> UnitSettings() override { return unit; }
    // Channel numbers index the 20-element arrays unchecked, so they must stay below 20. The
    // pointer is empty until a test sets that channel's record.
    std::shared_ptr<CObjConfigGUI> DisplayRecord(uint8_t c) override { return display[c]; }
    std::shared_ptr<CObjConfigPostAnalysis> PostAnalysisRecord(uint8_t c) override { return post[c]; }
    std::shared_ptr<const CObjCurveBase> DisplayedRunCurve(uint8_t c) override { return run[c]; }
    std::shared_ptr<const CObjCurveBase> DisplayedReferenceCurve(uint8_t c) override { return reference[c]; }
    bool ChannelInUse(uint8_t c) override { return inUse[c]; }
    uint8_t SelectedChannel() override { return selected; }
    bool MultiReferenceMarks() override { return multiReference; }
    // Only the groups 0 to 2 exist here.
    bool DeviceConnected(uint8_t g) override { return connected[g]; }
    uint8_t UnitMode() override { return unitMode; }
    std::string ProgramVersionText() override { return "1.0.0.1"; }
    bool CaptureByDistance() override { return byDistance; }

    // Generic commands are kept a second time as typed copies, so tests can read their fields
    // without decoding. That list skips other records, so its indexes need not match those of the
    // serialised list.
    void SendRecord(const CObjConfig& record) override {
        std::lock_guard lock(mutex);
        records.push_back(record.Serialized());
        if (const auto* g = dynamic_cast<const CObjCmdGeneric*>(&record)) generics.push_back(*g);
    }
    void SendCommand(CmdPtr command) override {
        std::lock_guard lock(mutex);
        commands.push_back(command->Serialize());
    }
    void SendFrame(const std::string& serialized) override {
        std::lock_guard lock(mutex);
        frames.push_back(serialized);
    }
    void PostToFirstView(unsigned id, uintptr_t w, intptr_t l, std::string payload) override {
        std::lock_guard lock(mutex);
        messages.push_back({WindowMessage::FirstView, id, w, l, std::move(payload)});
    }
    // Leaves the locking to the overload it calls; the mutex is not recursive and must not be
    // taken twice.
    void PostToFirstView(unsigned id, uintptr_t w, intptr_t l) override { PostToFirstView(id, w, l, std::string()); }
    // The answer is 0 whatever the message, so callers see no other result from the view.
    intptr_t SendToFirstView(unsigned id, uintptr_t w, intptr_t l) override {
        std::lock_guard lock(mutex);
        messages.push_back({WindowMessage::FirstViewSent, id, w, l, {}});
        return 0;
    }
    void PostToMainWindow(unsigned id, uintptr_t w, intptr_t l) override {
        std::lock_guard lock(mutex);
        messages.push_back({WindowMessage::MainWindow, id, w, l, {}});
    }
    void RefreshAllViews() override { ++refreshes; }
    // Logged as text in call order: ResetChannels(5) gives "all 5", and ResetChannel(1, 2, 3, 4)
    // gives "one 1 2 3 4". These entries and the counters are written without the mutex.
    void ResetChannels(uint8_t k) override { resets.push_back("all " + std::to_string(k)); }
    void ResetChannel(uint8_t k, uint8_t kind, uint8_t a, uint8_t b) override {
        resets.push_back("one " + std::to_string(k) + " " + std::to_string(kind) + " " + std::to_string(a) + " " +
                         std::to_string(b));
    }
    void ClearChannelData() override { ++clears; }
    void EndPendingToolMode() override { ++toolModeEnds; }

    // Returns a copy, so the caller can go through it while further frames are being logged.
    std::vector<std::string> Frames() {
        std::lock_guard lock(mutex);
        return frames;
    }
    std::vector<std::string> Commands() {
        std::lock_guard lock(mutex);
        return commands;
    }

    std::shared_ptr<CObjConfigDevice> unit;
    std::array<std::shared_ptr<CObjConfigGUI>, 20> display;
    std::array<std::shared_ptr<CObjConfigPostAnalysis>, 20> post;
    std::array<std::shared_ptr<const CObjCurveBase>, 20> run;
    std::array<std::shared_ptr<const CObjCurveBase>, 20> reference;
    bool inUse[20];
    bool connected[3];
    uint8_t selected = 0;
    bool multiReference = false;
    uint8_t unitMode = 1;
    bool byDistance = false;

    std::mutex mutex;
    std::vector<std::string> records;
    std::vector<CObjCmdGeneric> generics;
    std::vector<std::string> commands;
    std::vector<std::string> frames;
    std::vector<WindowMessage> messages;
    std::vector<std::string> resets;
    int refreshes = 0;
    int clears = 0;
    int toolModeEnds = 0;
};

// The record belongs to no document yet; a test assigns it to display[channel] for DisplayRecord
// to find it.
inline std::shared_ptr<CObjConfigGUI> MakeDisplay(int channel) {
    auto d = std::make_shared<CObjConfigGUI>(channel);
    d->Reset();
    return d;
}
