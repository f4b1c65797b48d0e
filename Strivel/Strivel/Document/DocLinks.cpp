/*
 * Carries curves, records and unit settings from the document to the plant link and the serial
 * relay, and answers what those two ask of the document. Calls that reach the document from them
 * test m_pDoc first and do nothing or return a neutral value without it. Work they hand back is
 * posted to the document's home thread and runs only while the token in m_spAlive exists. Frames
 * for the port pass through a queue under m_RelayMutex to a single sender thread, which has to end
 * before the port is closed.
 */
#include "Strivel/Strivel/Document/DocLinks.h"

#include <cmath>

#include "Platform/Trace.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"

#ifndef STRIVEL_PROGRAM_VERSION
#define STRIVEL_PROGRAM_VERSION ""
#endif

namespace {

// Gives null for a null record as well as for one of another type, so callers need only one test.
template <class T>
std::shared_ptr<T> As(const ObjConfigPtr& record) {
    return std::dynamic_pointer_cast<T>(record);
}

}  // namespace

// The bases are built before the members, so the references handed over here are valid, but m_pDoc
// is still null at this point.
CDocLinks::CDocLinks() : m_Link(static_cast<IHPXDocument&>(*this)), m_Relay(static_cast<ISerialRelayDocument&>(*this)) {}

// The sender uses m_Relay, so it is joined before the port closes. Unlike OnClose, this leaves the
// document's flags alone.
CDocLinks::~CDocLinks() {
    StopRelaySender();
    m_Relay.OpenSerialLink(false);
    m_Link.Close();
}

bool CDocLinks::OnOperatorStart(CCommDoc& doc) {
    m_pDoc = &doc;
    // A new token also expires the one from an earlier OpenSerialLink, so work still posted under
    // that one is dropped.
    m_spAlive = std::make_shared<int>(0);
    m_Link.m_LogFolder = std::filesystem::path(doc.DataFolder()) / "Debug";
    m_Link.SetVariant(doc.m_nVariant);
    // The plant's records are handled where the document's records and curves live.
    const std::weak_ptr<int> alive = m_spAlive;
    CCommDoc* target = &doc;
    // The token is tested only when the posted work runs. The runner itself uses the raw document
    // pointer, so the document must outlive every call to it.
    auto runner = [target, alive](std::function<void()> work) {
        target->PostToHomeThread([alive, work = std::move(work)] {
            if (alive.lock()) work();
        });
    };
    m_Link.SetRunner(runner);
    m_Relay.SetRunner(runner);
    // Comes after the folder, variant and runners are set, so they are in place once the helper is
    // bound. On failure m_pDoc and the token stay set, and the relay can still be opened.
    if (!m_Link.Bind()) {
        platform::DebugTrace("HPX: the helper lacks Start or SetQueue");
        return false;
    }
    doc.m_bHPXLinkOn = m_Link.IsHPXLinkOn() ? 1 : 0;
    return true;
}

void CDocLinks::OnClose(CCommDoc& doc) {
    StopRelaySender();
    m_Relay.OpenSerialLink(false);
    doc.m_bSerialOpen = 0;
    m_Link.Close();
    doc.m_bHPXLinkOn = 0;
    // Work already posted but not yet run finds the token gone and does nothing.
    m_spAlive.reset();
}

void CDocLinks::OpenSerialLink(CCommDoc& doc, bool open) {
    if (!m_pDoc) m_pDoc = &doc;
    // After an operator start the token exists and the relay already has its runner, so this is
    // skipped.
    if (open && !m_spAlive) {
        // Opened outside operator mode: the relay's frames still go to the GUI thread.
        m_spAlive = std::make_shared<int>(0);
        const std::weak_ptr<int> alive = m_spAlive;
        CCommDoc* target = &doc;
        m_Relay.SetRunner([target, alive](std::function<void()> work) {
            target->PostToHomeThread([alive, work = std::move(work)] {
                if (alive.lock()) work();
            });
        });
    }
    // The sender must be out of SendRawToSerial before the port is closed under it.
    if (!open) StopRelaySender();
    m_Relay.OpenSerialLink(open);
    // Follows the real state and not the request, so a failed open leaves the flag at 0 and starts
    // no sender.
    doc.m_bSerialOpen = m_Relay.IsOpen() ? 1 : 0;
    if (m_Relay.IsOpen()) StartRelaySender();
}

void CDocLinks::StartRelaySender() {
    // Opening a second time keeps the running thread and the frames it still has queued.
    if (m_RelayThread.Joinable()) return;
    {
        std::lock_guard lock(m_RelayMutex);
        // Must be reset before the thread starts; a stop flag left from the last close would end
        // it at once.
        m_bRelayStop = false;
        m_RelayQueue.clear();
    }
    m_RelayThread.Start("RelaySend", [this] { RelaySender(); });
}

// Frames still waiting are discarded, but one already being sent is finished, so Join can wait
// that long. The lock is released before Join because the sender needs it to see the flag. Never
// call this from the sender thread, which would then wait for itself.
void CDocLinks::StopRelaySender() {
    {
        std::lock_guard lock(m_RelayMutex);
        m_bRelayStop = true;
        m_RelayQueue.clear();
    }
    m_RelayWake.notify_all();
    m_RelayThread.Join();
}

void CDocLinks::QueueForRelay(std::string bytes) {
    {
        std::lock_guard lock(m_RelayMutex);
        // The stop flag is false before the first start too, so Joinable is what keeps frames from
        // piling up with no sender.
        if (m_bRelayStop || !m_RelayThread.Joinable()) return;
        // With 32 frames waiting, the next one pushes out the first. The frame being sent has
        // already left the queue and does not count.
        if (m_RelayQueue.size() >= kRelayBacklog) {
            m_RelayQueue.pop_front();
            platform::DebugTrace("Serial relay: the port is behind; the oldest frame is dropped");
        }
        m_RelayQueue.push_back(std::move(bytes));
    }
    m_RelayWake.notify_one();
}

void CDocLinks::RelaySender() {
    std::unique_lock lock(m_RelayMutex);
    for (;;) {
        // The condition is tested before waiting, so a frame queued during a send is not missed,
        // and a wake-up without cause goes back to waiting.
        m_RelayWake.wait(lock, [this] { return m_bRelayStop || !m_RelayQueue.empty(); });
        if (m_bRelayStop) return;
        std::string bytes = std::move(m_RelayQueue.front());
        m_RelayQueue.pop_front();
        // Sending without the lock lets QueueForRelay return at once while the port is busy.
        lock.unlock();
        m_Relay.SendRawToSerial(bytes);
        lock.lock();
    }
}

// ---- what the logic sends ----

int CDocLinks::CurveInfoSummary() const {
    // -1 means no curve information is sent; 0 and 1 are the flag to send with it. Variant 1 gives
    // 1 and variant 2 gives 0, while others such as 4 give 0 only with m_bAutoCurveInfo set.
    if (!m_pDoc) return -1;
    const uint8_t variant = m_pDoc->m_nVariant;
    if (variant == 1) return 1;
    if (variant == 2 || m_Link.m_bAutoCurveInfo) return 0;
    return -1;
}

void CDocLinks::OnCurve(const CurvePtr& curve, const CCmdBase& cmd, bool learn) {
    if (!m_pDoc || !curve) return;
    const int channel = curve->m_nChannel;
    // The relay does not depend on the plant link and is served first. Learn curves go out as they
    // are; run curves are converted by RelayRunCurve.
    if (m_pDoc->IsSerialLinkOpen()) QueueForRelay(learn ? curve->Serialized() : RelayRunCurve(cmd, channel));
    if (!m_Link.IsHPXLinkOn()) return;
    const int summary = CurveInfoSummary();
    // The range test comes before the cast, which would turn channel -1 into 255.
    if (summary >= 0 && channel >= 0 && channel < hpx::kChannels)
        m_Link.QueueHPXCurveInfo(uint8_t(channel), learn ? 1 : 0, uint8_t(summary));
}

std::string CDocLinks::RelayRunCurve(const CCmdBase& cmd, int channel) {
    const std::string bytes = cmd.Serialize();
    // Reads the command's bytes into a curve of its own, so the conversion leaves the document's
    // curve untouched. Bytes that cannot be read as a curve are relayed unchanged.
    CObjCurveVZK copy;
    if (!copy.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) return bytes;
    const auto display = channel >= 0 && channel < CCommDoc::kChannels
                             ? m_pDoc->m_Config.Record(channel, CObjConfigContainer::kSlotGUI)
                             : ObjConfigPtr();
    // Without a display record there is nothing to convert with, so the points go out unscaled.
    if (!display) return copy.Serialized();
    const double scale = display->GetDouble(10);
    const double offset = display->GetDouble(11);
    const double factor = display->GetDouble(3);
    const bool plain = scale == 1.0 || offset == 0.0;
    for (double& p : copy.m_Points) {
        // Adding 0.5 before trunc rounds positive values to the nearest whole number. With scale
        // 2, offset 3 and factor 1.5, a point of 10 becomes 23 * 1.5 + 0.5 = 35; in the plain form
        // a point of 12.4 with factor 2 becomes 25.3 and is sent as 25.
        double v = plain ? p * factor + 0.5 : (p * scale + offset) * factor + 0.5;
        if (!plain && v < 0) v = 0;
        p = std::trunc(v);
    }
    return copy.Serialized();
}

void CDocLinks::OnPostAnalysis(int channel) {
    if (m_pDoc && m_pDoc->IsHPXVariant(2) && channel >= 0 && channel < hpx::kChannels)
        m_Link.QueueHPXChannelValue(uint8_t(channel));
}

void CDocLinks::OnUnitSettings(const CObjConfig& record) {
    (void)record;
    if (!m_pDoc) return;
    // Passed on again because the document's variant may have changed since the start.
    m_Link.SetVariant(m_pDoc->m_nVariant);
    if (m_Link.IsHPXLinkOn() && !m_Link.m_bStatusSent) m_Link.QueueHPXStatus(HPX_UNIT_READY);
}

void CDocLinks::OnDisplayRecord(CObjConfig& record) {
    if (!m_Link.IsHPXLinkOn() || record.m_nIndex < 0 || record.m_nIndex > 1) return;
    // The byte is the inverse of the link's flag: a channel not in use gets 1, a used one 0. With
    // the link off the record keeps its own value.
    record.SetByte(1, m_Link.m_bChannelUse[size_t(record.m_nIndex)] == 0 ? 1 : 0);
}

bool CDocLinks::HPXChannelUsed(uint8_t channel) {
    // A channel outside the link's table counts as used.
    return channel >= m_Link.m_bChannelUse.size() || m_Link.m_bChannelUse[channel] != 0;
}

void CDocLinks::SetHPXProcessDataOff(uint8_t channel, bool off) {
    if (channel < m_Link.m_bProcessDataOff.size()) m_Link.m_bProcessDataOff[channel] = off ? 1 : 0;
}

// Behind the curves on the sender thread: the port keeps their order, and a
// full port never holds up the GUI thread.
void CDocLinks::SendRecordToSerial(const CObjConfig& record) {
    if (m_Relay.IsOpen()) QueueForRelay(record.Serialized());
}

bool CDocLinks::GroupConnected(uint8_t group) const {
    return m_pDoc && group < m_pDoc->m_bGroupConnected.size() && m_pDoc->m_bGroupConnected[group];
}

// ---- what the link and the relay read and do ----

std::shared_ptr<CObjConfigDevice> CDocLinks::UnitSettings() {
    return m_pDoc ? As<CObjConfigDevice>(m_pDoc->m_Config.m_spConfigDevice) : nullptr;
}

std::shared_ptr<CObjConfigGUI> CDocLinks::DisplayRecord(uint8_t channel) {
    if (!m_pDoc || channel >= CCommDoc::kChannels) return nullptr;
    return As<CObjConfigGUI>(m_pDoc->m_Config.Record(channel, CObjConfigContainer::kSlotGUI));
}

std::shared_ptr<CObjConfigPostAnalysis> CDocLinks::PostAnalysisRecord(uint8_t channel) {
    if (!m_pDoc || channel >= CCommDoc::kChannels) return nullptr;
    return As<CObjConfigPostAnalysis>(m_pDoc->m_Config.Record(channel, CObjConfigContainer::kSlotPostAnalysis));
}

std::shared_ptr<const CObjCurveBase> CDocLinks::DisplayedRunCurve(uint8_t channel) {
    if (!m_pDoc || channel >= CCommDoc::kChannels) return nullptr;
    // The shared pointer keeps the curve alive for the caller even if the document shows another
    // one meanwhile.
    return m_pDoc->m_ChannelData.m_spDisplayedRun[channel];
}

std::shared_ptr<const CObjCurveBase> CDocLinks::DisplayedReferenceCurve(uint8_t channel) {
    if (!m_pDoc || channel >= CCommDoc::kChannels) return nullptr;
    return m_pDoc->m_ChannelData.m_spDisplayedReference[channel];
}

bool CDocLinks::ChannelInUse(uint8_t channel) {
    return m_pDoc && channel < CCommDoc::kChannels && m_pDoc->m_ChannelData.m_bEnabled[channel] != 0;
}

uint8_t CDocLinks::SelectedChannel() {
    const int s = m_pDoc ? m_pDoc->m_ChannelData.m_nSelectedChannel : 0;
    // No selection, or one out of range, falls back to channel 0, so the result can be used as an
    // index.
    return s >= 0 && s < CCommDoc::kChannels ? uint8_t(s) : 0;
}

bool CDocLinks::MultiReferenceMarks() { return m_pDoc && m_pDoc->m_bMultiReference && m_pDoc->m_Config.m_bMultiReference; }

uint8_t CDocLinks::UnitMode() { return m_pDoc ? m_pDoc->m_nUnitMode : 0; }

std::string CDocLinks::ProgramVersionText() { return STRIVEL_PROGRAM_VERSION; }

bool CDocLinks::CaptureByDistance() { return m_pDoc && m_pDoc->m_nCaptureKind == 2; }

void CDocLinks::SendRecord(const CObjConfig& record) {
    if (m_pDoc) m_pDoc->SendRecord(record);
}

void CDocLinks::SendCommand(CmdPtr command) {
    if (m_pDoc) m_pDoc->SendCommand(std::move(command));
}

void CDocLinks::SendFrame(const std::string& serialized) {
    if (m_pDoc) m_pDoc->SendFrame(serialized, 0);
}

void CDocLinks::PostToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam, std::string payload) {
    QObject* view = m_pDoc ? m_pDoc->GetFirstView() : nullptr;
    // Without a view the message and its payload are dropped silently.
    if (!view) return;
    std::unique_ptr<ui::MessagePayload> p;
    // Empty text posts no payload object at all, so the receiver must expect null; the overload
    // without a payload relies on this.
    if (!payload.empty()) p = std::make_unique<BytesPayload>(std::move(payload));
    ui::PostMessage(view, id, ui::WPARAM(wParam), ui::LPARAM(lParam), std::move(p));
}

void CDocLinks::PostToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam) {
    PostToFirstView(id, wParam, lParam, std::string());
}

intptr_t CDocLinks::SendToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam) {
    QObject* view = m_pDoc ? m_pDoc->GetFirstView() : nullptr;
    // Returns the view's answer; 0 can also mean that there is no view.
    return view ? intptr_t(ui::SendMessage(view, id, ui::WPARAM(wParam), ui::LPARAM(lParam))) : 0;
}

void CDocLinks::PostToMainWindow(unsigned id, uintptr_t wParam, intptr_t lParam) {
    if (QObject* main = m_pDoc ? m_pDoc->GetMainWindow() : nullptr)
        ui::PostMessage(main, id, ui::WPARAM(wParam), ui::LPARAM(lParam));
}

void CDocLinks::RefreshAllViews() {
    if (m_pDoc) m_pDoc->RefreshAllViews();
}

void CDocLinks::ResetChannels(uint8_t channelNumber) {
    if (m_pDoc) m_pDoc->ResetChannels(channelNumber);
}

void CDocLinks::ResetChannel(uint8_t channelNumber, uint8_t learnKind, uint8_t a, uint8_t b) {
    if (m_pDoc) m_pDoc->ResetChannel(channelNumber, learnKind, a, b);
}

void CDocLinks::ClearChannelData() {
    if (!m_pDoc) return;
    // The records go with the part they belonged to; the curve lists stay.
    const uint8_t multiReference = m_pDoc->m_Config.m_bMultiReference;
    // Replacing the container clears every record at once, and the multi-reference flag with them,
    // which is why it is saved before and put back after.
    m_pDoc->m_Config = CObjConfigContainer{};
    m_pDoc->m_Config.m_bMultiReference = multiReference;
    for (int c = 0; c < CCommDoc::kChannels; ++c) {
        m_pDoc->m_ChannelData.m_spDisplayedRun[size_t(c)].reset();
        m_pDoc->m_ChannelData.m_spDisplayedReference[size_t(c)].reset();
    }
}

void CDocLinks::EndPendingToolMode() {
    if (m_pDoc) m_pDoc->ChangeMode(0, 0, 0, 1, 0);
}
