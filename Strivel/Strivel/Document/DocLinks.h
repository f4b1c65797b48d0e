#pragma once

// The document's plant quality-system link and serial relay, on the document.
//
// In operator mode the new document binds the plant helper (when a plant
// connection is configured) and the main view opens the relay. What the
// logic sends reaches both through the document's hooks: curves become curve
// information records for the plant and relay frames, unit settings the
// plant's "unit ready", mode notices its device states, the logic's generic
// replies its answers. What the plant and the relay ask for runs on the GUI
// thread, where the document's records and curves live.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Thread.h"

#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/Document/SerialRelay.h"

class CDocLinks final : public CDocPeriphery,
                        public CDocPeripheryNotices,
                        private IHPXDocument,
                        private ISerialRelayDocument {
public:
    CDocLinks();
    ~CDocLinks() override;
    CDocLinks(const CDocLinks&) = delete;
    CDocLinks& operator=(const CDocLinks&) = delete;

    // ---- CDocPeriphery ----
    bool OnOperatorStart(CCommDoc& doc) override;
    void OnClose(CCommDoc& doc) override;
    CHPXLink* HPXLink() override { return &m_Link; }
    CSerialRelay* SerialRelay() override { return &m_Relay; }
    void OpenSerialLink(CCommDoc& doc, bool open) override;
    void OnCurve(const CurvePtr& curve, const CCmdBase& cmd, bool learn) override;
    void OnPostAnalysis(int channel) override;
    void OnUnitSettings(const CObjConfig& record) override;
    void OnDisplayRecord(CObjConfig& record) override;

    // ---- CDocPeripheryNotices: what the mode notices and generic replies hand on ----
    void QueueHPXRecord(const std::string& record) override { m_Link.QueueHPXRecord(record); }
    void QueueHPXDeviceState(uint8_t group, uint8_t value) override { m_Link.QueueHPXDeviceState(group, value); }
    void QueueHPXChannelValue(uint8_t channel) override { m_Link.QueueHPXChannelValue(channel); }
    bool HPXChannelUsed(uint8_t channel) override;
    void SetHPXProcessDataOff(uint8_t channel, bool off) override;
    void SendRecordToSerial(const CObjConfig& record) override;

    // The group's acquisition device as the last mode notice reported it.
    bool GroupConnected(uint8_t group) const;

private:
    // ---- IHPXDocument and ISerialRelayDocument, on the GUI thread ----
    std::shared_ptr<CObjConfigDevice> UnitSettings() override;
    std::shared_ptr<CObjConfigGUI> DisplayRecord(uint8_t channel) override;
    std::shared_ptr<CObjConfigPostAnalysis> PostAnalysisRecord(uint8_t channel) override;
    std::shared_ptr<const CObjCurveBase> DisplayedRunCurve(uint8_t channel) override;
    std::shared_ptr<const CObjCurveBase> DisplayedReferenceCurve(uint8_t channel) override;
    bool ChannelInUse(uint8_t channel) override;
    uint8_t SelectedChannel() override;
    bool MultiReferenceMarks() override;
    bool DeviceConnected(uint8_t group) override { return GroupConnected(group); }
    uint8_t UnitMode() override;
    std::string ProgramVersionText() override;
    bool CaptureByDistance() override;
    void SendRecord(const CObjConfig& record) override;
    void SendCommand(CmdPtr command) override;
    void SendFrame(const std::string& serialized) override;
    void PostToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam, std::string payload) override;
    void PostToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam) override;
    intptr_t SendToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam) override;
    void PostToMainWindow(unsigned id, uintptr_t wParam, intptr_t lParam) override;
    void RefreshAllViews() override;
    void ResetChannels(uint8_t channelNumber) override;
    void ResetChannel(uint8_t channelNumber, uint8_t learnKind, uint8_t a, uint8_t b) override;
    void ClearChannelData() override;
    void EndPendingToolMode() override;

    // The curve information the plant gets for a new curve (none, or its summary flag).
    int CurveInfoSummary() const;
    // A run curve for the relay: its points in the channel's display unit, whole numbers.
    std::string RelayRunCurve(const CCmdBase& cmd, int channel);
    // Curves leave for the port on a thread of their own: long frames are
    // paced, and the GUI thread must not wait for them.
    void StartRelaySender();
    void StopRelaySender();
    void QueueForRelay(std::string bytes);
    void RelaySender();

    CCommDoc* m_pDoc = nullptr;  // set at the operator start, valid until the document goes
    CHPXLink m_Link;
    CSerialRelay m_Relay;
    // Posted work checks the links are still running.
    std::shared_ptr<int> m_spAlive;

    // A port slower than the strokes loses the oldest curves, not memory.
    static constexpr size_t kRelayBacklog = 32;
    std::mutex m_RelayMutex;
    std::condition_variable m_RelayWake;
    std::deque<std::string> m_RelayQueue;
    bool m_bRelayStop = false;
    platform::Thread m_RelayThread;
};
