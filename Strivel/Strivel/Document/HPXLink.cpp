/*
 * Exchanges byte records with the quality system's helper module through two queues. Bind loads
 * the helper, hands it both queues and starts a worker, which polls m_qIn and passes each record
 * to HandleRecord, directly or through m_Runner. The first byte selects the handler, which acts on
 * the document, sends a generic record to the logic or queues an answer. Answers leave through
 * QueueHPXRecord, which drops them while the link is off. Close must stop the helper and join the
 * worker before the queues are replaced, because both use them.
 */
#include "Strivel/Strivel/Document/HPXLink.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Comm/PlantLink.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjCurveVZK.h"

using namespace std::chrono_literals;

namespace {

// A received record read as the plant's fixed form: bytes beyond its end read as zero.
class Fields {
public:
    // Keeps only a reference, so the record must outlive the reader and must not be moved from
    // while fields are still being read.
    explicit Fields(const std::string& record) : m_r(record) {}
    uint8_t b(size_t i) const { return i < m_r.size() ? uint8_t(m_r[i]) : 0; }
    // Low byte first: 10 27 00 00 reads as 10000. A field that is cut off reads its missing bytes
    // as zero.
    uint32_t u32(size_t i) const { return uint32_t(b(i)) | uint32_t(b(i + 1)) << 8 | uint32_t(b(i + 2)) << 16 | uint32_t(b(i + 3)) << 24; }
    int32_t d(size_t i) const { return int32_t(u32(i)); }
    uint16_t u16(size_t i) const { return uint16_t(b(i) | b(i + 1) << 8); }
    size_t size() const { return m_r.size(); }

private:
    const std::string& m_r;
};

// A zero-filled record with its code in byte 0; size must be at least 1. Callers rely on the zeros
// for the fields they don't set.
std::string Record(size_t size, uint8_t code) {
    std::string r(size, '\0');
    r[0] = char(code);
    return r;
}

void PutU32(std::string& r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = char(uint8_t(v >> (8 * i)));
}

// A tolerance result that fits the record's 16-bit field: clamped, never wrapped.
uint16_t Clamp16(double value) {
    const double t = std::trunc(value);
    // Written as a negation so that NaN gives 0 as well as zero and negative values. Converting a
    // double outside the 16-bit range would be undefined, hence the upper bound too.
    if (!(t > 0)) return 0;
    return t >= 65535.0 ? 65535 : uint16_t(t);
}

}  // namespace

CHPXLink::CHPXLink(IHPXDocument& document)
    : m_LogFolder(platform::DataFolder() / "Debug"),
      m_Document(document),
      m_qOut(std::make_unique<HPXQueue>()),
      m_qIn(std::make_unique<HPXQueue>()) {}

// The worker runs on this object, so it has to be joined before the members go.
CHPXLink::~CHPXLink() { Close(); }

// Returns false only when the helper loads but lacks the start or queue function. No plant
// connection, or no helper module, counts as success with the link left off.
bool CHPXLink::Bind() {
    if (!plant::ReadPlantConnection()) {
        platform::DebugTrace("HPX: no plant connection configured; the quality-system link is off");
        return true;
    }
    auto helper = platform::Module::Load(kHPXHelperModule);
    if (!helper) return true;
    auto* start = helper->Function<HPXStartFn>(kHPXStart);
    auto* setQueue = helper->Function<HPXSetQueueFn>(kHPXSetQueue);
    if (!start || !setQueue) return false;
    start();
    // The helper gets bare pointers while this object keeps ownership, so the queues must stay in
    // place until the helper has been stopped.
    setQueue(m_qOut.get(), m_qIn.get());
    m_spHelper = std::move(helper);
    StartWorker();
    return true;
}

// Runs the worker on the queues alone. As m_spHelper stays null, Close then leaves the queues and
// their contents as they are.
void CHPXLink::StartWithoutHelper() { StartWorker(); }

void CHPXLink::StartWorker() {
    // The worker looks at the stop request as soon as it starts, so an earlier one has to be
    // cleared first. Clearing m_LoadPart keeps pieces of a part from an earlier run out of the
    // next one.
    m_Stop.Reset();
    m_LoadPart.clear();
    m_Worker.Start("HPXWorker", [this] { HPXWorker(); });
    m_bLinkOn = true;
}

// The order matters: request the stop, stop the helper, then join, so that neither side touches
// the queues when they are replaced below.
void CHPXLink::Close() {
    m_Stop.Request();
    if (m_spHelper) {
        if (auto* stop = m_spHelper->Function<HPXStopFn>(kHPXStop)) stop();
    }
    m_Worker.Join();
    m_bLinkOn = false;
    if (m_spHelper) {
        // Records still queued are dropped with the queues, before the helper's code goes.
        m_qOut = std::make_unique<HPXQueue>();
        m_qIn = std::make_unique<HPXQueue>();
        m_spHelper.reset();
    }
}

void CHPXLink::HPXWorker() {
    if (m_Stop.Requested()) return;
    std::string record;
    for (;;) {
        // Empties the queue before each wait, so a burst of records isn't slowed to one per
        // interval.
        while (m_qIn->try_dequeue(record)) {
            if (record.empty()) continue;
            if (m_Runner)
                m_Runner([this, record] { HandleRecord(record); });
            else
                HandleRecord(record);
            if ((m_nDebug & 1) || m_bInfoWindowOpen) m_qCmdLog.enqueue(stHPXCmdLog{1, record});
        }
        if ((m_nDebug & 1) || m_bInfoWindowOpen) FlushHPXCommandLog();
        // The wait between polls is also the stop check, so a stop request ends the thread here.
        if (m_Stop.WaitFor(5ms)) return;
    }
}

size_t CHPXLink::StatusSize() const { return m_nVariant == 3 ? hpx::kStatusSizeVariant3 : hpx::kStatusSize; }

// All outgoing records pass through here. One queued while the link is off is lost, not kept for
// later.
void CHPXLink::QueueHPXRecord(std::string record) {
    if (!IsHPXLinkOn() || record.empty()) return;
    m_qOut->enqueue(std::move(record));
}

void CHPXLink::QueueHPXStatus(uint8_t code) {
    QueueHPXRecord(Record(StatusSize(), code));
    m_bStatusSent = 1;
}

// The error number goes into byte 1 of a record of status size.
void CHPXLink::QueueHPXError(uint8_t error) {
    std::string r = Record(StatusSize(), HPX_ERROR);
    r[1] = char(error);
    QueueHPXRecord(std::move(r));
}

// Value 0 is sent for a connected device and 1 for one that isn't; the callers make that choice.
// The value sits at byte 4, and bytes 2 and 3 stay zero.
void CHPXLink::QueueHPXDeviceState(uint8_t group, uint32_t value) {
    std::string r = Record(hpx::kRecordSize, HPX_DEVICE_STATE);
    r[1] = char(group);
    PutU32(r, 4, value);
    QueueHPXRecord(std::move(r));
}

// Sends integer 1 of the channel's post-analysis record, or nothing when the channel has no such
// record.
void CHPXLink::QueueHPXChannelValue(uint8_t channel) {
    if (channel >= hpx::kChannels) return;
    const auto post = m_Document.PostAnalysisRecord(channel);
    if (!post) return;
    std::string r = Record(hpx::kRecordSize, HPX_CHANNEL_VALUE);
    r[1] = char(channel);
    PutU32(r, 4, uint32_t(post->GetInt(1)));
    QueueHPXRecord(std::move(r));
}

// With learn at 0 the run curve is sent, or the reference curve if there is no run curve; any
// other learn value goes straight to the reference curve. The reference flag tells HPXCurveText
// which of the two it got. Without a curve nothing is sent.
void CHPXLink::QueueHPXCurveInfo(uint8_t channel, uint8_t learn, uint8_t summary) {
    if (channel >= hpx::kChannels || !IsHPXLinkOn()) return;
    std::shared_ptr<const CObjCurveBase> curve;
    bool reference = true;
    if (learn == 0) {
        curve = m_Document.DisplayedRunCurve(channel);
        reference = !curve;
    }
    if (!curve) curve = m_Document.DisplayedReferenceCurve(channel);
    if (!curve) return;

    std::string r = Record(hpx::kCurveInfoSize, summary ? HPX_CURVE_SUMMARY : HPX_NEW_CURVE_INFO);
    r[1] = char(channel);
    const auto post = m_Document.PostAnalysisRecord(channel);
    // The display record is always channel 0's, whichever channel the curve belongs to.
    const auto display = m_Document.DisplayRecord(0);
    const std::string text = HPXCurveText(*curve, reference, summary != 0, post.get(), display.get());
    // The text starts at byte 2 and is cut at kCurveTextMax; the rest of the record stays zero.
    std::copy_n(text.begin(), std::min(text.size(), hpx::kCurveTextMax), r.begin() + 2);
    // Logged before the move below empties r. Kind 0 marks a sent record, kind 1 a received one.
    if (m_nDebug & 1) m_qCmdLog.enqueue(stHPXCmdLog{0, r});
    QueueHPXRecord(std::move(r));
}

void CHPXLink::QueueHPXVersion() {
    std::string name;
    if (const auto unit = m_Document.UnitSettings()) {
        name = unit->GetString(1);
        // The stored name may be padded, so it ends at the first zero byte.
        name = name.substr(0, name.find('\0'));
    }
    std::string version = m_Document.ProgramVersionText();
    // Each length travels in a single byte, so both texts are cut to 255. Name "AB" and version
    // "1.2" give code, 2, "AB", marker, 3, "1.2". Without unit settings the name length is 0.
    name.resize(std::min<size_t>(name.size(), 255));
    version.resize(std::min<size_t>(version.size(), 255));
    strivel::ByteWriter w;
    w.U8(HPX_VERSION).U8(uint8_t(name.size())).Bytes(name).U8(hpx::kVersionMarker);
    w.U8(uint8_t(version.size())).Bytes(version);
    QueueHPXRecord(w.Take());
}

void CHPXLink::FlushHPXCommandLog() {
    stHPXCmdLog rec;
    // The worker calls this on every poll, so an empty log returns before any file is opened.
    // Otherwise one open serves the whole batch.
    if (!m_qCmdLog.try_dequeue(rec)) return;
    std::ofstream file;
    if (m_nDebug & 1) {
        std::error_code ec;
        std::filesystem::create_directories(m_LogFolder, ec);
        file.open(m_LogFolder / "HPXRec.txt", std::ios::binary | std::ios::app);
        if (!file) platform::DebugTrace("HPX: cannot open " + (m_LogFolder / "HPXRec.txt").string());
    }
    do {
        if (m_bInfoWindowOpen) m_Document.PostToFirstView(UM_TOOL_DATA_RECORD, 4, 0, rec.Bytes());
        // If the file couldn't be opened, the entries still go to the info window and the queue is
        // still emptied.
        if ((m_nDebug & 1) && file) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            char stamp[64];
            std::strftime(stamp, sizeof stamp, ": %Y/%m/%d %H:%M:%S - ", &local);
            file << "\r\n" << (rec.kind == 1 ? "R" : "S") << stamp << FormatHPXLogRecord(rec);
        }
    } while (m_qCmdLog.try_dequeue(rec));
}

// Two bytes, not the fixed record size: the acknowledge code and the code being acknowledged.
void CHPXLink::Acknowledge(uint8_t code) {
    std::string r(2, '\0');
    r[0] = char(HPX_ACK);
    r[1] = char(code);
    QueueHPXRecord(std::move(r));
}

// Handlers read missing bytes as zero through Fields, so a short record acts as if zero-padded
// unless its handler checks the size. An unknown code is answered with an error.
void CHPXLink::HandleRecord(const std::string& record) {
    if (record.empty()) return;
    const Fields f(record);
    switch (f.b(0)) {
    case HPX_BLANK:
        break;
    case HPX_CONNECTED:
        // Ready is reported only once unit settings exist. Variant 2 also gets the state of group
        // 0 and the value of channel 0.
        if (m_Document.UnitSettings()) {
            QueueHPXStatus(HPX_UNIT_READY);
            if (m_nVariant == 2) {
                QueueHPXDeviceState(0, m_Document.DeviceConnected(0) ? 0 : 1);
                QueueHPXChannelValue(0);
            }
        }
        break;
    case HPX_SET_MODE:
        if (f.b(4) == 1) m_Document.SendToFirstView(UM_SEND_MODE, MODE_IO_INPUTS, 0);
        break;
    case HPX_VERSION:
        QueueHPXVersion();
        break;
    case HPX_SET_BOUNDS:
    case HPX_SET_FULL_SCREEN:
    case HPX_SET_VISIBLE:
        OnWindowCommand(record);
        break;
    case HPX_PROCESS_DATA:
        OnProcessData(record);
        break;
    case HPX_LEARN_ALL:
        OnLearn(record, true);
        break;
    case HPX_LEARN:
        OnLearn(record, false);
        break;
    case HPX_CLEAR_COUNTERS:
        OnClearCounters(record);
        break;
    case HPX_REQUEST_COUNTERS:
        OnRequestCounters();
        break;
    case HPX_LOAD_PART:
        OnLoadPart(record);
        break;
    case HPX_REQUEST_CURVE_INFO:
        OnRequestCurveInfo(record);
        break;
    case HPX_REQUEST_STATUS:
        // A group out of range gets no answer.
        if (f.b(1) >= hpx::kGroups) break;
        QueueHPXDeviceState(f.b(1), m_Document.DeviceConnected(f.b(1)) ? 0 : 1);
        break;
    case HPX_LOAD_PART_SETTINGS:
    case HPX_LOAD_PART_IO:
        OnLoadPartData(record);
        break;
    case HPX_SET_CHANNEL_CONFIG:
        OnSetChannelConfig(record);
        break;
    case HPX_SET_PEAK_TOLERANCE:
        OnSetPeakTolerance(record);
        break;
    case HPX_SET_OVERALL_TOLERANCE:
        OnSetOverallTolerance(record);
        break;
    case HPX_SET_OUTPUT:
        SendGeneric(CObjCmdGeneric(GEN_SET_OUTPUT, f.d(4), f.d(8), 0, 0));
        break;
    case HPX_LOCK:
        OnLock(record);
        break;
    case HPX_LOCK_CHANNEL:
        SendGeneric(CObjCmdGeneric(GEN_CHANNEL_ENABLE, f.b(1), f.b(2), 0, 0));
        break;
    case HPX_SET_COUNTERS:
        SendGeneric(CObjCmdGeneric(GEN_SET_LEARN_COUNTS, f.b(1), f.d(4), f.d(8), 0));
        break;
    case HPX_SET_STATUS:
        m_nStatus = f.b(4);
        Refresh();
        break;
    case HPX_SET_REFERENCE:
        OnSetReference(record);
        break;
    case HPX_SET_SETUP_CYCLES:
        OnSetSetupCycles(record);
        break;
    case HPX_REQUEST_CHANNEL_NUMBER:
        SendGeneric(CObjCmdGeneric(GEN_CHANNEL_NUMBER));
        break;
    case HPX_OPTIONS:
        SendGeneric(CObjCmdGeneric(GEN_DEVICE_FLAG, f.d(4), f.d(8), f.d(12), f.d(16)));
        break;
    case HPX_LOAD_PART_BY_NAME:
        OnLoadPartByName(record);
        break;
    case HPX_WIRE_TOOL_INFO:
    case HPX_WIRE_TOOL_INFO_2:
        OnWireToolInfo(record);
        break;
    // This code is answered with the checksum error; no checksum is calculated here.
    case HPX_BAD_CHECKSUM:
        QueueHPXError(HPX_ERROR_BAD_CHECKSUM);
        break;
    default:
        QueueHPXError(HPX_ERROR_UNKNOWN_CODE);
        break;
    }
}

void CHPXLink::OnWindowCommand(const std::string& r) {
    const Fields f(r);
    // Only byte 2 equal to 1 clears the windowed flag; any other value sets it.
    if (f.b(0) == HPX_SET_FULL_SCREEN) m_bWindowed = f.b(2) == 1 ? 0 : 1;
    std::string copy = r.substr(0, hpx::kRecordSize);
    // Cut or zero-filled, the posted copy always has kRecordSize bytes, whatever length arrived.
    copy.resize(hpx::kRecordSize, '\0');
    m_Document.PostToFirstView(UM_HPX_WINDOW_COMMAND, 0, 0, std::move(copy));
}

void CHPXLink::OnProcessData(const std::string& r) {
    const Fields f(r);
    // A channel above 2 is treated as channel 0, so the index into m_bProcessDataOff stays within
    // 0 to 2.
    const uint8_t c = f.b(1) > 2 ? 0 : f.b(1);
    const bool enable = f.b(2) != 0;
    m_bProcessDataOff[c] = enable ? 0 : 1;
    // Enabling sends MODE_CHANNEL_OFF and disabling MODE_CHANNEL_ON: the logic reads them so.
    m_Document.SendCommand(std::make_shared<CCmdMode>(enable ? MODE_CHANNEL_OFF : MODE_CHANNEL_ON, c));
    m_Document.PostToMainWindow(UM_SCREEN_NOTICE, 1162, enable ? 3 : 2);
    m_Document.PostToFirstView(UM_LINEBAR_FLAG, enable ? 0 : 1, 0);
    Refresh();
}

void CHPXLink::OnLearn(const std::string& r, bool all) {
    const Fields f(r);
    if (!all && f.b(1) >= hpx::kChannels) {
        platform::DebugTrace("HPX: learn for a channel beyond the unit's channels ignored");
        return;
    }
    // The document's reset calls take 0 for all channels and count single ones from 1, so channel
    // 0 is passed as 1. A kind above 2 falls back to 0.
    const uint8_t k = all ? 0 : uint8_t(f.b(1) + 1);
    const uint8_t kind = f.b(4) > 2 ? 0 : f.b(4);
    m_Document.ResetChannels(k);
    m_Document.ResetChannel(k, kind, 0, 0);
    Refresh();
}

void CHPXLink::OnClearCounters(const std::string& r) {
    const uint8_t c = Fields(r).b(1);
    if (c >= hpx::kChannels) {
        platform::DebugTrace("HPX: clear counters for a channel beyond the unit's channels ignored");
        return;
    }
    m_Document.SendToFirstView(UM_CLEAR_CHANNEL_DATA, UM_CLEAR_CHANNEL_DATA, c);
    m_Document.SendToFirstView(UM_CLEAR_COUNTERS, UM_CLEAR_COUNTERS, c);
    // For a channel in use the cleared state is reported back as a counters record whose three
    // counts are left at zero.
    if (m_Document.ChannelInUse(c)) {
        std::string rec = Record(hpx::kRecordSize, HPX_COUNTERS);
        rec[1] = char(c);
        QueueHPXRecord(std::move(rec));
    }
}

void CHPXLink::OnRequestCounters() {
    // The loop ends at the first channel not in use, while a used channel without a run curve is
    // merely skipped. The three markers go to bytes 4, 8 and 12.
    for (uint8_t c = 0; c < hpx::kChannels && m_Document.ChannelInUse(c); ++c) {
        const auto curve = m_Document.DisplayedRunCurve(c);
        if (!curve) continue;
        std::string rec = Record(hpx::kRecordSize, HPX_COUNTERS);
        rec[1] = char(c);
        PutU32(rec, 4, uint32_t(curve->GetMarker1()));
        PutU32(rec, 8, uint32_t(curve->GetMarker2()));
        PutU32(rec, 12, uint32_t(curve->GetMarker3()));
        QueueHPXRecord(std::move(rec));
    }
}

void CHPXLink::OnLoadPart(const std::string& r) {
    // A part may arrive in pieces. The header is read from the joined bytes, so the lengths always
    // come from the first piece.
    std::string a = m_LoadPart + r;
    const Fields f(a);
    if (f.b(3) == 0) {
        m_Document.PostToMainWindow(UM_PROCESS_WARNING, hpx::kTextLoadPartWithoutData, 0);
        return;
    }
    // Twenty header bytes plus two lengths, added in 64 bits so that large lengths can't wrap past
    // the limit. Lengths 5 and 100 need 125 bytes: a first piece of 80 is kept, and 45 more
    // complete the part.
    const uint64_t total = 20 + uint64_t(f.u32(4)) + uint64_t(f.u32(8));
    if (total > hpx::kLoadPartLimit || a.size() > hpx::kLoadPartLimit) {
        platform::DebugTrace("HPX: a part larger than the link takes was refused");
        m_LoadPart.clear();
        return;
    }
    if (a.size() >= total) {
        SendGeneric(CObjCmdGeneric(GEN_RECORDS_IMPORT, std::move(a)));
        m_LoadPart.clear();
    } else {
        m_LoadPart = std::move(a);
    }
}

// Byte 2 selects the action: 0 asks for one curve now and is answered by the curve itself, 1 and 2
// switch automatic curve info on and off and are acknowledged. For a single request, variant 1
// gets the summary form, and multi-reference marks make the selected channel replace the one asked
// for.
void CHPXLink::OnRequestCurveInfo(const std::string& r) {
    const Fields f(r);
    switch (f.b(2)) {
    case 0:
        if (m_nVariant == 1)
            QueueHPXCurveInfo(f.b(1), 0, 1);
        else if (m_Document.MultiReferenceMarks())
            QueueHPXCurveInfo(m_Document.SelectedChannel(), 0, 0);
        else
            QueueHPXCurveInfo(f.b(1), 0, 0);
        break;
    case 1:
        m_bAutoCurveInfo = 1;
        Acknowledge(HPX_REQUEST_CURVE_INFO);
        break;
    case 2:
        m_bAutoCurveInfo = 0;
        Acknowledge(HPX_REQUEST_CURVE_INFO);
        break;
    default:
        break;
    }
}

void CHPXLink::OnLoadPartData(const std::string& r) {
    const Fields f(r);
    const uint64_t nameLength = f.u32(4), dataLength = f.u32(8);
    // A record shorter than its header or its stated lengths is dropped without an answer; the
    // 64-bit sum keeps the check from wrapping.
    if (r.size() < 20 || r.size() < 20 + nameLength + dataLength) return;
    std::string name = r.substr(20, size_t(nameLength));
    // The name ends at its first zero byte, whereas the data is passed on whole, zeros included.
    name = name.substr(0, name.find('\0'));
    std::string data = r.substr(20 + size_t(nameLength), size_t(dataLength));
    const bool settings = f.b(0) == HPX_LOAD_PART_SETTINGS;
    SendGeneric(CObjCmdGeneric(settings ? GEN_PART_PROFILE_DATA : GEN_PART_IO_DATA, std::move(name), std::move(data)));
    if (settings) {
        // New settings make the channel data out of date, so it is cleared; I/O data leaves it
        // alone.
        m_Document.ClearChannelData();
        Refresh();
    }
}

void CHPXLink::OnSetChannelConfig(const std::string& r) {
    const Fields f(r);
    const uint32_t numbers[2] = {f.u32(4), f.u32(8)};
    for (uint8_t c = 0; c < 2; ++c) {
        const auto display = m_Document.DisplayRecord(c);
        if (!display) continue;
        // Only zero or not zero counts here: zero switches the channel off, and the number itself
        // isn't used further.
        const bool off = numbers[c] == 0;
        display->SetByte(1, off ? 1 : 0);
        if (off) m_Document.PostToFirstView(UM_CHANNEL_STATE, 0, c);
        m_bChannelUse[c] = off ? 0 : 1;
        m_Document.SendFrame(display->Serialized());
    }
    if (f.u32(12) == 1) {
        // Relearning everything is passed on only in unit mode 2; otherwise the plant gets an
        // error.
        if (m_Document.UnitMode() == 2)
            SendGeneric(CObjCmdGeneric(GEN_RELEARN_ALL));
        else
            QueueHPXError(HPX_ERROR_RELEARN_ALL);
    }
    Refresh();
}

void CHPXLink::OnSetPeakTolerance(const std::string& r) {
    const Fields f(r);
    if (f.b(1) >= hpx::kChannels) return;
    const auto post = m_Document.PostAnalysisRecord(f.b(1));
    if (!post) return;
    auto& b = post->m_Block;
    // The limits at bytes 4 and 8 are taken only when entry 2 uses method 1. The record is sent to
    // the logic either way.
    if (b.method[2] == 1) {
        b.upperLimit[2] = f.u16(4);
        b.lowerLimit[2] = f.u16(8);
    }
    m_Document.SendFrame(post->Serialized());
}

void CHPXLink::OnSetOverallTolerance(const std::string& r) {
    const Fields f(r);
    const uint8_t c = f.b(1);
    if (c >= hpx::kChannels) return;
    const auto post = m_Document.PostAnalysisRecord(c);
    if (!post) return;
    const uint16_t t = f.u16(4);
    auto& b = post->m_Block;
    b.cdaLimit = t;
    for (int k = 0; k < 3; ++k) {
        // With method 100 the lower limit is a share in thousandths and stays unchanged: 250 with
        // t = 500 gives an upper limit of 125. Otherwise both limits are percentages of t: weight
        // 50 gives 250 and negative factor 25 gives 125.
        if (b.method[k] == 100) {
            b.upperLimit[k] = Clamp16(double(b.lowerLimit[k]) / 1000.0 * t);
        } else {
            b.upperLimit[k] = Clamp16(double(b.cdaWeight[k]) / 100.0 * t);
            b.lowerLimit[k] = Clamp16(double(b.cdaNegFactor[k]) / 100.0 * t);
        }
    }
    m_Document.SendFrame(post->Serialized());
    if (m_nVariant == 2) QueueHPXChannelValue(c);
}

void CHPXLink::OnLock(const std::string& r) {
    const Fields f(r);
    if (f.b(1) <= 1 && f.d(4) <= 1 && f.d(8) <= 1)
        SendGeneric(CObjCmdGeneric(GEN_ALARM_OUTPUTS, f.b(1), f.d(4), f.d(8), 0));
    else
        QueueHPXError(HPX_ERROR_LOCK_PARAMETERS);
    // Sent in both cases, so a refused lock yields an error followed by an acknowledge.
    Acknowledge(HPX_LOCK);
}

void CHPXLink::OnSetReference(const std::string& r) {
    const uint8_t count = Fields(r).b(1);
    SendGeneric(CObjCmdGeneric(GEN_SET_REFERENCE_COUNT, count, 0, 0, 0));
    if (count > 1) m_Document.PostToMainWindow(UM_SCREEN_NOTICE, 1000, 1);
    Acknowledge(HPX_SET_REFERENCE);
}

void CHPXLink::OnSetSetupCycles(const std::string& r) {
    const Fields f(r);
    const uint32_t flags = f.u32(4), cycles = f.u32(8);
    // Bit 0 with zero cycles is ignored, without an acknowledge.
    if ((flags & 1) && cycles == 0) return;
    if (flags == 0 && cycles == 0) m_Document.EndPendingToolMode();
    // The low byte of the flags, plus 8 when byte 1 is 1: flags 3 then become 11.
    const uint8_t bits = uint8_t((flags & 0xFF) + (f.b(1) == 1 ? 8 : 0));
    m_Document.PostToFirstView(UM_RUN_SETUP_MODE, bits, intptr_t(cycles));
    Acknowledge(HPX_SET_SETUP_CYCLES);
}

void CHPXLink::OnLoadPartByName(const std::string& r) {
    // The name starts at byte 3, and substr would throw on a shorter record.
    if (r.size() < 3) return;
    std::string name = r.substr(3);
    name = name.substr(0, name.find('\0'));
    switch (uint8_t(r[1])) {
    case 0: {
        CObjCmdGeneric g(GEN_PART_LOAD, std::move(name));
        g.m_Values.value[1] = 1;
        SendGeneric(g);
        break;
    }
    case 1:
        SendGeneric(CObjCmdGeneric(GEN_PART_IO_LOAD, std::move(name)));
        break;
    default:
        break;
    }
    // Also sent for a kind in byte 1 that neither case handles.
    Acknowledge(HPX_LOAD_PART_BY_NAME);
}

// Forwards the text without its code byte, echoes the whole record to the plant and keeps it for
// WireToolText. Reading r[0] relies on HandleRecord having turned away empty records.
void CHPXLink::OnWireToolInfo(const std::string& r) {
    const bool first = uint8_t(r[0]) == HPX_WIRE_TOOL_INFO;
    SendGeneric(CObjCmdGeneric(first ? GEN_DATA_POINT : GEN_DATA_POINT_FILE, r.substr(1)));
    QueueHPXRecord(r);
    std::lock_guard lock(m_WireToolMutex);
    if (!first) {
        m_WireToolText[0] = r;
    } else if (r.size() >= hpx::kWireToolMinSize && uint8_t(r[hpx::kWireToolSlotByte]) < hpx::kWireToolSlots) {
        m_WireToolText[uint8_t(r[hpx::kWireToolSlotByte])] = r;
    }
}

// Returns a copy made under the lock, so the caller's text can't change when the worker stores a
// new one. A slot out of range gives an empty text.
std::string CHPXLink::WireToolText(size_t slot) const {
    std::lock_guard lock(m_WireToolMutex);
    return slot < m_WireToolText.size() ? m_WireToolText[slot] : std::string();
}
