/*
 * Answers requests that come in over a serial link and sends records out on it. Received bytes
 * gather in m_Receive until OnSerialReceive can cut out whole frames; each goes to HandleFrame,
 * directly or through the runner, and from there to the document. Everything sent passes through
 * SendFrameToClient. m_SendMutex guards the client pointer and the sending, and the client must be
 * deleted before the module that made it is unloaded.
 */
#include "Strivel/Strivel/Document/SerialRelay.h"

#include <chrono>
#include <thread>

#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Strivel/Strivel/Document/HPXVocabulary.h"

namespace relay {

// The length counts the header too and is written twice, so the receiver can tell a real start
// byte from a chance one. A record of 20 bytes gives kHeaderLength + 20 in both places.
std::string Encode(std::string_view serialized) {
    const uint32_t length = uint32_t(kHeaderLength + serialized.size());
    strivel::ByteWriter w;
    w.U8(kStartByte).U32BE(length).U32BE(length).Bytes(serialized);
    return w.Take();
}

}  // namespace relay

namespace {

// Generic sub-commands of the relay's requests.
constexpr uint8_t kSubDisplayRecord = 1;
constexpr uint8_t kSubUnitSettings = 2;
constexpr uint8_t kSubResetAll = 10;
constexpr uint8_t kSubCaptureType = 250;
constexpr uint8_t kCaptureByTime = 250;
constexpr uint8_t kCaptureByDistance = 251;
// Counted from the start of the frame, header included, not from the command code.
constexpr size_t kSubCommandOffset = 13;

struct ForceUnit {
    const char* text;
    double factor;
};
// The index is the selection value of the display record. Each factor is what 1 lbf comes to in
// that unit, so 10 lbf are about 44.48 N.
constexpr ForceUnit kForceUnits[] = {{"lbf", 1.0}, {"kgf", 0.45359237}, {"N", 4.448221617233439}};

// The module is handed back beside the client because the client's code lives in it and it must
// stay loaded as long as the client. If no client results, it is unloaded here.
CLocalCommBase* MakeModuleClient(std::unique_ptr<platform::Module>& module) {
    module = platform::Module::Load(kSerialLinkModule);
    if (!module) return nullptr;
    auto* make = module->Function<GetLocalCommFn>(kGetLocalComm);
    CLocalCommBase* client = make ? make() : nullptr;
    if (!client) module.reset();
    return client;
}

uint32_t BE32(std::string_view s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

CSerialRelay::CSerialRelay(ISerialRelayDocument& document) : CSerialRelay(document, MakeModuleClient) {}

CSerialRelay::CSerialRelay(ISerialRelayDocument& document, ClientMaker maker)
    : m_Document(document), m_MakeClient(std::move(maker)) {}

CSerialRelay::~CSerialRelay() { Close(); }

void CSerialRelay::SetRunner(Runner runner) {
    // The runner is swapped as a whole; a receive under way keeps the one it has copied.
    auto held = std::make_shared<const Runner>(std::move(runner));
    std::lock_guard lock(m_RunnerMutex);
    m_spRunner = std::move(held);
}

void CSerialRelay::OpenSerialLink(bool open) {
    if (open)
        Open();
    else
        Close();
}

void CSerialRelay::Open() {
    if (m_pClient) return;
    std::unique_ptr<platform::Module> module;
    CLocalCommBase* client = m_MakeClient(module);
    if (!client) return;
    client->SetBaudRate(relay::kBaudRate);
    // Owner and baud rate are set and old bytes cleared before the port opens, since data may
    // arrive from then on.
    client->m_pOwner = this;
    m_Receive.clear();
    if (!client->Open(relay::kPort)) {
        // Deleted by hand before the return, because the local module is unloaded at the return.
        delete client;
        return;
    }
    {
        std::lock_guard lock(m_SendMutex);
        m_pClient = client;
        m_spModule = std::move(module);
    }
    m_bOpen = true;
    m_Document.PostToFirstView(UM_TOOLS_STATUS_4, 1, 0);
}

void CSerialRelay::Close() {
    CLocalCommBase* client = nullptr;
    {
        // The lock is let go again before the client is closed: Close waits for the reader thread,
        // which may itself be waiting for this mutex to send an answer.
        std::lock_guard lock(m_SendMutex);
        client = m_pClient;
    }
    if (!client) return;
    m_bOpen = false;
    // The reader thread may be sending; it ends inside Close, before the client goes.
    client->Close();
    std::unique_ptr<platform::Module> module;
    {
        std::lock_guard lock(m_SendMutex);
        m_pClient = nullptr;
        // Moved to a local so that the module outlives the delete below and is unloaded at the end
        // of the function.
        module = std::move(m_spModule);
    }
    delete client;
}

void CSerialRelay::SendRecordToSerial(const CObjConfig& record) {
    SendFrameToClient(relay::Encode(record.Serialized()), false);
}

void CSerialRelay::SendRawToSerial(const std::string& bytes) { SendFrameToClient(relay::Encode(bytes), true); }

void CSerialRelay::SendFrameToClient(const std::string& frame, bool paced) {
    platform::DebugTrace("Msg calculated size is " + std::to_string(frame.size()));
    platform::DebugTrace("Msg size is " + std::to_string(frame.size()));
    // Held through all the pieces and pauses, so no other frame can get in between the parts of a
    // paced one.
    std::lock_guard lock(m_SendMutex);
    if (!m_pClient) return;
    // Records go out in one piece. Raw bytes are cut up only when the frame reaches kPacedFrom.
    if (!paced || frame.size() < relay::kPacedFrom) {
        m_pClient->Send(frame);
        return;
    }
    for (size_t at = 0; at < frame.size(); at += relay::kPieceSize) {
        m_pClient->Send(frame.substr(at, relay::kPieceSize));
        std::this_thread::sleep_for(std::chrono::milliseconds(relay::kPiecePauseMs));
    }
}

void CSerialRelay::OnSerialReceive(std::string bytes) {
    m_Receive.append(bytes);
    // Every whole frame in the buffer is handled now, so no request waits for later bytes.
    for (;;) {
        const size_t start = m_Receive.find(char(relay::kStartByte));
        if (start == std::string::npos) {
            m_Receive.clear();
            return;
        }
        // Bytes before the start byte belong to no frame and are dropped.
        m_Receive.erase(0, start);
        if (m_Receive.size() < relay::kHeaderLength) return;
        const uint32_t length = BE32(m_Receive, 1);
        if (length != BE32(m_Receive, 5) || length < relay::kMinFrameLength || length > relay::kMaxFrameLength) {
            // Lengths no frame can have: this was no start byte.
            m_Receive.erase(0, 1);
            ++m_nSkippedStarts;
            continue;
        }
        // The rest has not come yet; the part stays in the buffer for the next call.
        if (m_Receive.size() < length) return;
        std::string frame = m_Receive.substr(0, length);
        m_Receive.erase(0, length);
        std::shared_ptr<const Runner> runner;
        {
            std::lock_guard lock(m_RunnerMutex);
            // Copied under the lock and called outside it, so a runner that takes its time does
            // not block SetRunner.
            runner = m_spRunner;
        }
        if (runner && *runner)
            (*runner)([this, frame = std::move(frame)] { HandleFrame(frame); });
        else
            HandleFrame(frame);
    }
}

// The first byte after the header is the command code; frames with other codes are ignored.
void CSerialRelay::HandleFrame(std::string_view frame) {
    switch (uint8_t(frame[relay::kHeaderLength])) {
    case CMD_GENERIC:
        HandleGeneric(frame);
        break;
    case CMD_CONFIG_GUI:
        HandleDisplayRecord(frame);
        break;
    default:
        break;
    }
}

void CSerialRelay::HandleGeneric(std::string_view frame) {
    // A generic record shorter than its sub-command byte asks for nothing.
    if (frame.size() <= kSubCommandOffset) return;
    switch (uint8_t(frame[kSubCommandOffset])) {
    case kSubDisplayRecord:
        if (auto display = m_Document.DisplayRecord(0)) SendRecordToSerial(*display);
        break;
    case kSubUnitSettings:
        if (auto unit = m_Document.UnitSettings()) SendRecordToSerial(*unit);
        break;
    case kSubResetAll:
        m_Document.ResetChannel(0, 0, 0, 0);
        m_Document.RefreshAllViews();
        break;
    case GEN_CALIBRATE:
        m_Document.SendCommand(
            std::make_shared<CCmdBase>(CMD_GENERIC, std::string(frame.substr(relay::kHeaderLength + 1))));
        break;
    case kSubCaptureType:
        SendRecordToSerial(CObjCmdGeneric(m_Document.CaptureByDistance() ? kCaptureByDistance : kCaptureByTime));
        break;
    default:
        break;
    }
}

// The payload is a channel number, a length byte and the block. Only the force unit is taken from
// it; the other settings of the document's record stay as they are.
void CSerialRelay::HandleDisplayRecord(std::string_view frame) {
    const std::string_view payload = frame.substr(relay::kHeaderLength + 1);
    if (payload.size() < 2) return;
    const uint8_t channelNumber = uint8_t(payload[0]);
    // Numbers count from 1 here, so 1 asks for record 0, and 0 is refused before the subtraction.
    if (channelNumber < 1 || channelNumber > 20) return;
    size_t n = uint8_t(payload[1]);
    // The block must be there as long as it says; a longer one than the record knows is cut.
    if (payload.size() < 2 + n) return;
    n = std::min(n, relay::kDisplayBlockMax);
    const auto current = m_Document.DisplayRecord(uint8_t(channelNumber - 1));
    if (!current) return;

    CObjConfigGUI incoming(channelNumber - 1);
    incoming.Reset();
    incoming.Deserialize(reinterpret_cast<const uint8_t*>(payload.data() + 2), uint32_t(n));
    const uint8_t selection = incoming.m_nOptionA;
    // A selection outside the table or equal to the present one changes and sends nothing.
    // Selection 2 sets "N" with its factor, so text and factor stay in step.
    if (current->m_nOptionA != selection && selection < std::size(kForceUnits)) {
        current->m_nOptionA = selection;
        current->m_Block.optionA = selection;
        current->m_strForceUnit = kForceUnits[selection].text;
        current->m_dForceFactor = kForceUnits[selection].factor;
        m_Document.SendFrame(current->Serialized());
    }
    // The views are redrawn even when the selection was already set.
    m_Document.RefreshAllViews();
}
