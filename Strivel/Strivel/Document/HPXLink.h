#pragma once

// The plant quality-system link of the operator document: the helper module
// and its two queues of records, the worker that answers what the plant sends,
// the records the document queues for the plant, and the command log.
//
// The link reaches the rest of the document only through IHPXDocument, the
// few things it reads (records, curves, channel flags) and does (send to the
// logic, tell the windows, reset channels).

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Module.h"
#include "Platform/Thread.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/HPXHelperBase.h"
#include "Shared/Records/ObjConfig.h"
#include "Strivel/Strivel/Document/HPXVocabulary.h"

class CObjConfigDevice;
class CObjConfigGUI;
class CObjConfigPostAnalysis;
class CObjCurveBase;

// A record that passed the link, for the command log: kind 1 received, 0 sent.
struct stHPXCmdLog {
    uint8_t kind = 0;
    std::string record;

    // The kind byte, then the record's bytes: the form handed to the information window.
    std::string Bytes() const { return std::string(1, char(kind)) + record; }
};

// What the link needs of the document. Channel and group numbers passed in
// are always in range (below 20 and 3).
class IHPXDocument {
public:
    virtual ~IHPXDocument() = default;

    // Records of the document's container; null when absent.
    virtual std::shared_ptr<CObjConfigDevice> UnitSettings() = 0;
    virtual std::shared_ptr<CObjConfigGUI> DisplayRecord(uint8_t channel) = 0;
    virtual std::shared_ptr<CObjConfigPostAnalysis> PostAnalysisRecord(uint8_t channel) = 0;
    // The channel's displayed run and reference curves; null when none.
    virtual std::shared_ptr<const CObjCurveBase> DisplayedRunCurve(uint8_t channel) = 0;
    virtual std::shared_ptr<const CObjCurveBase> DisplayedReferenceCurve(uint8_t channel) = 0;
    // The channel enable table.
    virtual bool ChannelInUse(uint8_t channel) = 0;
    virtual uint8_t SelectedChannel() = 0;
    virtual bool MultiReferenceMarks() = 0;
    // The group's acquisition device, as the last mode notice reported it.
    virtual bool DeviceConnected(uint8_t group) = 0;
    virtual uint8_t UnitMode() = 0;
    // "a.b.c.d" of the operator program, empty when unknown.
    virtual std::string ProgramVersionText() = 0;

    // A generic or configuration record to the logic.
    virtual void SendRecord(const CObjConfig& record) = 0;
    // A command to the logic (and to a mirrored unit while remote mode is on).
    virtual void SendCommand(CmdPtr command) = 0;
    // Serialised bytes to the logic alone.
    virtual void SendFrame(const std::string& serialized) = 0;

    // Window messages; a payload goes to the receiver with the message.
    virtual void PostToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam, std::string payload = {}) = 0;
    virtual intptr_t SendToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void PostToMainWindow(unsigned id, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void RefreshAllViews() = 0;

    virtual void ResetChannels(uint8_t channelNumber) = 0;
    virtual void ResetChannel(uint8_t channelNumber, uint8_t learnKind, uint8_t a, uint8_t b) = 0;
    virtual void ClearChannelData() = 0;
    // Ends a pending tool mode while keeping its held-back queue.
    virtual void EndPendingToolMode() = 0;
};

class CHPXLink {
public:
    explicit CHPXLink(IHPXDocument& document);
    ~CHPXLink();
    CHPXLink(const CHPXLink&) = delete;
    CHPXLink& operator=(const CHPXLink&) = delete;

    // Binds the helper module in operator mode: without a configured plant
    // connection, or without the module, the link stays off (true). False when
    // the module lacks Start or SetQueue: the new document fails.
    bool Bind();
    // The link without a helper: the caller plays the helper through In() and Out().
    void StartWithoutHelper();
    // Stops the worker and the helper; afterwards nothing is queued.
    void Close();

    bool IsHPXLinkOn() const { return m_bLinkOn.load(); }
    bool IsHPXVariant(uint8_t variant) const { return IsHPXLinkOn() && m_nVariant == variant; }
    void SetVariant(uint8_t variant) { m_nVariant = variant; }
    uint8_t Variant() const { return m_nVariant; }

    // The operations other parts of the document call; each drops its record while the link is off.
    void QueueHPXRecord(std::string record);
    void QueueHPXStatus(uint8_t code);
    void QueueHPXError(uint8_t error);
    void QueueHPXDeviceState(uint8_t group, uint32_t value);
    void QueueHPXChannelValue(uint8_t channel);
    void QueueHPXCurveInfo(uint8_t channel, uint8_t learn, uint8_t summary);
    void QueueHPXVersion();
    void FlushHPXCommandLog();

    // Handles one record from the plant, as the worker does.
    void HandleRecord(const std::string& record);

    // Where the worker handles each record: by default on its own thread; a
    // document whose state belongs to one thread posts the work there (in order).
    using Runner = std::function<void(std::function<void()> work)>;
    void SetRunner(Runner runner) { m_Runner = std::move(runner); }

    HPXQueue& Out() { return *m_qOut; }
    HPXQueue& In() { return *m_qIn; }

    // State the windows and the dispatcher read.
    std::atomic<uint8_t> m_bStatusSent{0};
    std::atomic<uint8_t> m_bWindowed{0};
    std::array<std::atomic<uint8_t>, 2> m_bChannelUse{1, 1};
    std::array<std::atomic<uint8_t>, 3> m_bProcessDataOff{0, 0, 0};
    std::atomic<uint8_t> m_nStatus{0};
    std::atomic<uint8_t> m_bAutoCurveInfo{0};
    std::atomic<uint8_t> m_nDebug{0};          // bit 0: the command log file
    std::atomic<uint8_t> m_bInfoWindowOpen{0};
    // The last wire/tool information record of a slot (below 20), for the tools window.
    std::string WireToolText(size_t slot) const;

    // The folder of HPXRec.txt: the program folder's Debug/ unless a test moves it.
    std::filesystem::path m_LogFolder;

private:
    void StartWorker();
    void HPXWorker();
    size_t StatusSize() const;
    void Acknowledge(uint8_t code);
    void Refresh() { m_Document.RefreshAllViews(); }
    void SendGeneric(const CObjConfig& record) { m_Document.SendRecord(record); }

    void OnWindowCommand(const std::string& r);
    void OnProcessData(const std::string& r);
    void OnLearn(const std::string& r, bool all);
    void OnClearCounters(const std::string& r);
    void OnRequestCounters();
    void OnLoadPart(const std::string& r);
    void OnRequestCurveInfo(const std::string& r);
    void OnLoadPartData(const std::string& r);
    void OnSetChannelConfig(const std::string& r);
    void OnSetPeakTolerance(const std::string& r);
    void OnSetOverallTolerance(const std::string& r);
    void OnLock(const std::string& r);
    void OnSetReference(const std::string& r);
    void OnSetSetupCycles(const std::string& r);
    void OnLoadPartByName(const std::string& r);
    void OnWireToolInfo(const std::string& r);

    IHPXDocument& m_Document;
    // Made anew for each run of the link and destroyed before the helper is unloaded.
    std::unique_ptr<HPXQueue> m_qOut;
    std::unique_ptr<HPXQueue> m_qIn;
    moodycamel::ConcurrentQueue<stHPXCmdLog> m_qCmdLog;
    std::unique_ptr<platform::Module> m_spHelper;
    std::atomic<bool> m_bLinkOn{false};
    uint8_t m_nVariant = 0;
    platform::StopFlag m_Stop;
    platform::Thread m_Worker;
    Runner m_Runner;
    // Written by the worker, read by the tools window.
    mutable std::mutex m_WireToolMutex;
    std::array<std::string, hpx::kWireToolSlots> m_WireToolText;
    // The pieces of a part that has not fully arrived; touched by the worker alone.
    std::string m_LoadPart;
};

// The command log text of one record (also shown by the information window).
std::string FormatHPXLogRecord(const stHPXCmdLog& rec);

// The curve text of a curve information record, before it is cut to 100 bytes.
// A run curve without its channel's post-analysis record is "No Run Curve";
// `displayChannel1` (may be null) scales the peak force.
std::string HPXCurveText(const CObjCurveBase& curve, bool reference, bool summary,
                         const CObjConfigPostAnalysis* postAnalysis, const CObjConfigGUI* displayChannel1);
