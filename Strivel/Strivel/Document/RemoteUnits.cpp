/*
 * Finds units by UDP broadcast, asks a chosen one for its log names, and fetches log files or
 * mirrors the program over a command link. Datagrams go from DiscoveryThread to OnDatagram and
 * link commands from OnReceiveRemote to OnRemoteCommand; both are posted to the home thread and
 * dropped if the object has gone. Both paths work on m_spData, which is set from outside and may
 * be null. Requests leave through the discovery socket, so StartDiscovery must have succeeded
 * first. A file arrives as start, data and end commands, with one file open at a time.
 */
#include "Strivel/Strivel/Document/RemoteUnits.h"

#include <algorithm>
#include <chrono>

#include "Platform/Trace.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/WSocket.h"

using namespace std::chrono_literals;

namespace remoteunits {

namespace {
// The first byte of both requests and of each reply the parsers accept; the second byte of a reply
// tells its kind.
constexpr uint8_t kLead = 0x02;
constexpr uint8_t kIdentity = 'e';
constexpr uint8_t kUserLogs = 'g';
constexpr uint8_t kAutoLogs = 'f';

// Bytes 01 2C give 300. The caller must have checked that at + 1 lies inside the text.
uint16_t BE16(std::string_view d, size_t at) { return uint16_t((uint8_t(d[at]) << 8) | uint8_t(d[at + 1])); }
}  // namespace

// The length is given because the last byte is zero; without it the string would end after two
// bytes.
std::string DiscoveryRequest() { return std::string("\x02\x01\x00", 3); }

std::string LogListRequest(uint8_t last) { return std::string{char(kLead), char(0x03), char(0x01), char(last)}; }

// The length in bytes 2 and 3 includes the four header bytes, and whatever follows it in the
// datagram is ignored. Name "AB", an empty address and version "1" take 4 + 3 + 1 + 2 = 10 bytes,
// so the length is 00 0A.
std::optional<Identity> ParseIdentityReply(std::string_view d) {
    if (d.size() < 4 || uint8_t(d[0]) != kLead || uint8_t(d[1]) != kIdentity) return std::nullopt;
    const size_t total = BE16(d, 2);
    if (total > d.size() || total < 4) return std::nullopt;
    Identity id;
    size_t at = 4;
    for (std::string* field : {&id.name, &id.address, &id.version}) {
        if (at >= total) return std::nullopt;
        const size_t n = uint8_t(d[at++]);
        // Written as a subtraction because at never passes total here, so it cannot wrap. With
        // total 10 and at 5, a field of 6 bytes is refused.
        if (n > total - at) return std::nullopt;
        field->assign(d.substr(at, n));
        at += n;
    }
    return id;
}

// Names are cut out by their separators up to the stated length; the count in bytes 4 and 5 is not
// read.
std::optional<LogList> ParseLogListReply(std::string_view d) {
    if (d.size() < 6 || uint8_t(d[0]) != kLead) return std::nullopt;
    const uint8_t kind = uint8_t(d[1]);
    if (kind != kUserLogs && kind != kAutoLogs) return std::nullopt;
    const size_t total = BE16(d, 2);
    if (total > d.size() || total < 6) return std::nullopt;
    LogList list;
    list.user = kind == kUserLogs;
    const std::string_view names = d.substr(6, total - 6);
    size_t pos = 0;
    while (pos < names.size()) {
        // Without a further bar the end of the text closes the name, so a last name with no '|' is
        // still taken. Empty names are skipped: "A||B" gives A and B.
        const size_t bar = std::min(names.find('|', pos), names.size());
        if (bar > pos) list.names.emplace_back(names.substr(pos, bar - pos));
        pos = bar + 1;
    }
    return list;
}

// OnRemoteCommand appends this name to the folder path, so separators, a colon and ".." are
// refused to keep the file inside that folder.
std::optional<std::string> ReceivedFileName(std::string_view text) {
    if (text.empty() || text.size() > 255 || text == "." || text == "..") return std::nullopt;
    for (char c : text)
        if (uint8_t(c) < 0x20 || c == '/' || c == '\\' || c == ':' || c == 0x7F) return std::nullopt;
    if (text.find("..") != std::string_view::npos) return std::nullopt;
    const size_t dot = text.rfind('.');
    // The last dot decides: "a.b.SET" passes, while ".set" has nothing before its dot and is
    // refused.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string ext(text.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".set" && ext != ".sez" && ext != ".sav") return std::nullopt;
    // The name keeps its own case; only the copy of the extension was lowered for the comparison.
    return std::string(text);
}

}  // namespace remoteunits

CRemoteUnits::CRemoteUnits(CCommDoc& doc) : m_doc(doc) {}

// The discovery thread uses this object and must end first. Work it has already posted holds just
// a weak pointer to m_spAlive and does nothing once that is gone.
CRemoteUnits::~CRemoteUnits() {
    StopDiscovery();
    CloseReceivingFile();
    m_doc.SetRemoteClient(nullptr);
}

// Without a first view the message is dropped and its payload is freed with p.
void CRemoteUnits::PostToView(unsigned id, ui::WPARAM w, ui::LPARAM l, std::unique_ptr<ui::MessagePayload> p) {
    if (QObject* view = m_doc.GetFirstView()) ui::PostMessage(view, id, w, l, std::move(p));
}

void CRemoteUnits::PostToMain(unsigned id, ui::WPARAM w, ui::LPARAM l) {
    if (QObject* main = m_doc.GetMainWindow()) ui::PostMessage(main, id, w, l);
}

// ---- discovery ----

bool CRemoteUnits::StartDiscovery() {
    if (m_DiscoveryThread.Running()) return true;
    // A thread that ended by itself after a receive error still has to be joined before it can be
    // started again.
    if (m_DiscoveryThread.Joinable()) m_DiscoveryThread.Join();
    auto socket = std::make_shared<platform::Socket>(platform::UdpBind(m_opt.bindPort, m_opt.bindAddress));
    // On a unit the logic's own responder holds the port: any port does, units answer the sender.
    if (!*socket && m_opt.bindPort != 0) *socket = platform::UdpBind(0, m_opt.bindAddress);
    if (!*socket) {
        platform::DebugTrace("Remote units: no discovery socket");
        return false;
    }
    m_spDiscovery = socket;
    // Cleared before the start, since an earlier StopDiscovery leaves it set and the new thread
    // would end at once.
    m_bStopDiscovery = false;
    m_DiscoveryThread.Start("UDPThread", [this, socket] { DiscoveryThread(socket); });
    // The outcome is not looked at: true from StartDiscovery means that the thread listens, not
    // that the broadcast went out.
    SendDiscoveryRequest();
    return true;
}

void CRemoteUnits::StopDiscovery() {
    m_bStopDiscovery = true;
    // The thread looks at the flag between receives of at most 200 ms, so the wait is short. The
    // socket is let go only afterwards.
    if (m_DiscoveryThread.Joinable()) m_DiscoveryThread.Join();
    m_spDiscovery.reset();
}

bool CRemoteUnits::SendDiscoveryRequest() {
    uint32_t target = 0;
    if (!m_spDiscovery || !platform::ParseIPv4(m_opt.broadcastAddress, &target)) return false;
    const std::string d = remoteunits::DiscoveryRequest();
    return platform::SendTo(*m_spDiscovery, d.data(), d.size(), platform::Endpoint{target, m_opt.discoveryPort});
}

// Sent from the discovery socket because the unit answers the sender; the reply then reaches
// OnDatagram like an identity does.
bool CRemoteUnits::SendLogListRequest(const std::string& address, uint8_t last) {
    uint32_t target = 0;
    if (!m_spDiscovery || !platform::ParseIPv4(address, &target)) return false;
    const std::string d = remoteunits::LogListRequest(last);
    return platform::SendTo(*m_spDiscovery, d.data(), d.size(), platform::Endpoint{target, m_opt.discoveryPort});
}

bool CRemoteUnits::SelectRemoteUnit(int index) {
    if (!m_spData || index < 0 || size_t(index) >= m_spData->m_Units.size()) {
        platform::DebugTrace("Remote units: no unit at index " + std::to_string(index));
        return false;
    }
    return SendLogListRequest(m_spData->m_Units[size_t(index)]->m_strAddress, 1);
}

void CRemoteUnits::ClearUnits() {
    if (m_spData) m_spData->m_Units.clear();
}

void CRemoteUnits::DiscoveryThread(std::shared_ptr<platform::Socket> socket) {
    // Read once at the start, so an address the machine gains later is not in the list. The list
    // lets the loop drop the program's own broadcast.
    std::vector<uint32_t> own = m_opt.ownAddresses ? m_opt.ownAddresses() : platform::LocalIPv4Addresses();
    if (!m_opt.ownAddresses) std::erase_if(own, [](uint32_t a) { return (a >> 24) == 127; });
    // Room for any datagram: one that is too long for a reply is dropped, and discovery goes on.
    std::string buffer(65536, '\0');
    std::weak_ptr<int> alive = m_spAlive;
    while (!m_bStopDiscovery) {
        platform::Endpoint from;
        const platform::IoResult r = platform::RecvFrom(*socket, buffer.data(), buffer.size(), &from, 200ms);
        // Nothing came within 200 ms: go round to look at the stop flag.
        if (r.WouldBlock()) continue;
        if (r.bytes < 0) {
            platform::DebugTrace("Remote units: discovery receive failed");
            break;
        }
        if (r.bytes < 4 || size_t(r.bytes) > 1024) continue;
        if (std::find(own.begin(), own.end(), from.ipv4) != own.end()) continue;
        // The posted work gets its own copy, since the next receive overwrites the buffer.
        std::string datagram(buffer.data(), size_t(r.bytes));
        const uint32_t sender = from.ipv4;
        m_doc.PostToHomeThread([this, alive, datagram = std::move(datagram), sender] {
            if (alive.lock()) OnDatagram(datagram, sender);
        });
    }
}

// Runs on the home thread. Replies that come while no record is set are dropped. An identity adds
// a unit; a name list replaces the earlier list of its kind, even when it is empty.
void CRemoteUnits::OnDatagram(const std::string& d, uint32_t from) {
    if (!m_spData) return;
    if (auto id = remoteunits::ParseIdentityReply(d)) {
        auto unit = std::make_shared<CObUnitInfo>();
        unit->m_strName = id->name;
        unit->m_strVersion = id->version;
        uint32_t parsed = 0;
        // A unit without a network address of its own ("Address not found") is reached where it answered from.
        unit->m_strAddress = platform::ParseIPv4(id->address, &parsed) ? id->address : platform::IPv4ToString(from);
        // Taken before the push, so the first unit gets 0 and the index equals the position that
        // SelectRemoteUnit expects.
        unit->m_nIndex = int32_t(m_spData->m_Units.size());
        m_spData->m_Units.push_back(unit);
        PostToView(UM_REMOTE_LOG_COMMAND, ui::WPARAM(unit->m_nIndex), 0);
        return;
    }
    if (auto list = remoteunits::ParseLogListReply(d)) {
        std::vector<std::string>& target = list->user ? m_spData->m_UserLogs : m_spData->m_AutoLogs;
        target = std::move(list->names);
        if (!target.empty()) PostToView(UM_REMOTE_LOG_PROGRESS, list->user ? 1 : 0, list->user ? 1 : 0);
    }
}

// ---- the remote link ----

bool CRemoteUnits::Connect(const std::string& address, uint8_t receiveMode) {
    auto client = std::make_shared<CWSocket>();
    client->SetPort(m_opt.commandPort);
    m_doc.SetRemoteClient(client);  // a client there before is ended first
    if (!client->Connect(address, 0, receiveMode)) return false;
    platform::DebugTrace("Connected");
    client->SetOwner(&m_doc);
    return true;
}

// True means that the command was handed to the document, not that the unit got it.
bool CRemoteUnits::SendRemote(const CCmdRemote& cmd) {
    m_doc.SendFrame(cmd.Serialize(), 1);
    return true;
}

// Takes the request over. It is kept as m_pPending when the link is up, so that arriving files can
// be counted, and is destroyed when the connection fails.
uint8_t CRemoteUnits::ConnectRemoteUnit(std::unique_ptr<RemoteLogRequest> request) {
    if (!request) return 200;
    if (!Connect(request->m_strAddress, 0)) return 200;
    CCmdRemote ask(request->m_bUserLog ? REMOTE_SEND_LOG_MANUAL : REMOTE_SEND_LOG, CCmdRemote::kFlagName);
    // The unit takes a list of names, each ended by '|'.
    ask.m_strName = request->m_strFileName;
    // "a.set" becomes "a.set|", while "a.set|b.set|" stays as it is.
    if (ask.m_strName.empty() || ask.m_strName.back() != '|') ask.m_strName += '|';
    SendRemote(ask);
    request->m_nFilesReceived = 0;
    m_pPending = std::move(request);
    // In mode 0 the end of a file just counts it; mode 1 also opens it in the log view and mode 2
    // exports it.
    if (m_spData) m_spData->m_nMode = 0;
    return 0;
}

bool CRemoteUnits::ConnectRemoteUnitMirrored(const std::string& address) {
    if (!Connect(address, 1)) return false;
    // Set only once the link is up, so a failed attempt leaves the document in its former mode.
    m_doc.m_bRemoteMode = 1;
    PostToMain(UM_REMOTE_MODE, 1, 0);
    CCmdRemote listen(REMOTE_LISTEN, CCmdRemote::kFlagValue);
    listen.m_nValue = 1;
    SendRemote(listen);
    PostToView(UM_REMOTE_CONNECTED);
    return true;
}

void CRemoteUnits::DisconnectRemoteUnit() {
    m_doc.m_bRemoteMode = 0;
    // The link ends before the file is closed, so its receive thread can hand over nothing more in
    // between.
    m_doc.SetRemoteClient(nullptr);  // disconnects and waits for its receive thread
    m_pPending.reset();
    CloseReceivingFile();
    PostToMain(UM_REMOTE_MODE, 0, 0);
}

// Called on the receive thread. The message is decoded there, and only the finished fields cross
// to the home thread, where the file and the record are used.
void CRemoteUnits::OnReceiveRemote(CmdPtr cmd) {
    if (!cmd || cmd->Code() != CMD_REMOTE) return;
    auto fields = DecodeRemote(*cmd);
    if (!fields) {
        platform::DebugTrace("Remote units: malformed remote message");
        return;
    }
    std::weak_ptr<int> alive = m_spAlive;
    m_doc.PostToHomeThread([this, alive, f = std::move(*fields)] {
        if (alive.lock()) OnRemoteCommand(f);
    });
}

void CRemoteUnits::CloseReceivingFile() {
    if (m_spData && m_spData->m_pReceiving) {
        std::fflush(m_spData->m_pReceiving);
        std::fclose(m_spData->m_pReceiving);
        // Set to null so that a second call does nothing; several paths close without asking
        // whether a file is open.
        m_spData->m_pReceiving = nullptr;
    }
}

void CRemoteUnits::OnRemoteCommand(const RemoteFields& f) {
    stRemoteLogData* data = m_spData.get();
    switch (f.subCode) {
    case REMOTE_LOG_START: {
        // A new start ends a file whose end command never came.
        CloseReceivingFile();
        const auto name = remoteunits::ReceivedFileName(f.name);
        if (!data || !name || data->m_strFolder.empty()) {
            platform::DebugTrace("File error");
            return;
        }
        // Folder and name are joined as they are, so m_strFolder must end with a separator. An
        // existing file of that name is emptied.
        data->m_pReceiving = std::fopen((data->m_strFolder + *name).c_str(), "wb");
        if (!data->m_pReceiving) {
            platform::DebugTrace("File error");
            return;
        }
        // A missing or negative value is passed on as 0.
        PostToView(UM_REMOTE_FILE_RECEIVED, ui::WPARAM(std::max<int32_t>(0, f.value.value_or(0))), 0);
        return;
    }
    case REMOTE_LOG_DATA:
        if (!data || !data->m_pReceiving) return;
        if (std::fwrite(f.data.data(), 1, f.data.size(), data->m_pReceiving) < f.data.size()) {
            platform::DebugTrace("File write error");
            return;
        }
        PostToView(UM_REMOTE_LOG_DONE);
        return;
    case REMOTE_LOG_END: {
        if (!data) return;
        // Noted before the close, which sets the pointer to null.
        const bool wasOpen = data->m_pReceiving != nullptr;
        CloseReceivingFile();
        const auto name = remoteunits::ReceivedFileName(f.name);
        // Mode 2 is left out because it counts and reports its file after the export below.
        if (wasOpen && data->m_nMode != 2) {
            if (m_pPending) ++m_pPending->m_nFilesReceived;
            PostToView(UM_REMOTE_FILE_RECEIVED, 0, 0);
        }
        if (!name) return;
        if (data->m_nMode == 1) {
            EnterLogViewWithReceivedSet(*name);
        } else if (data->m_nMode == 2) {
            m_doc.ExportReceivedLog(data->m_strFolder, *name);
            if (m_pPending) ++m_pPending->m_nFilesReceived;
            PostToView(UM_REMOTE_FILE_RECEIVED, 0, 0);
        }
        return;
    }
    case REMOTE_CANCEL:
        CloseReceivingFile();  // the part written stays on disk
        PostToView(UM_REMOTE_DISCONNECT_2);
        return;
    default: return;
    }
}

// Puts the channel data and selection back to their start, remembers the unit mode and drops the
// server link before the view is told the file name, so the view finds no live data mixed with the
// log.
void CRemoteUnits::EnterLogViewWithReceivedSet(const std::string& name) {
    CChannelDataBlock& d = m_doc.m_ChannelData;
    m_doc.ClearChannelData();
    m_doc.SetPartText({}, 0);
    m_doc.m_nSavedUnitMode = m_doc.m_nUnitMode;
    PostToMain(UM_SHOW_CONNECT_BUTTON, 0, 0);
    for (int c = 0; c < CChannelDataBlock::kChannels; ++c) d.m_bFirstRecord[size_t(c)] = 1;
    d.m_nEntryCounter = 0;
    for (int c = 0; c < 3; ++c) d.m_nLogShownRecord[c] = 0;
    d.m_bFirstCurveShown = 0;
    d.m_nSelectedChannel = 0;
    m_doc.m_nAllChannels = 0;
    d.m_nLogView = 1;
    m_doc.DisconnectServer();
    PostToView(UM_REMOTE_LOG_FILE, 0, 0, std::make_unique<TextPayload>(name));
}

// ---- the document's entries ----

CRemoteUnits& CCommDoc::RemoteUnits() {
    // Made at the first call; until then the document has no remote side and incoming remote
    // commands are dropped.
    if (!m_pRemoteUnits) m_pRemoteUnits = std::make_unique<CRemoteUnits>(*this);
    return *m_pRemoteUnits;
}

void CCommDoc::OnReceiveRemote(CmdPtr cmd) {
    // The receive thread never makes the object: a remote link exists only after RemoteUnits() made it.
    if (m_pRemoteUnits) m_pRemoteUnits->OnReceiveRemote(std::move(cmd));
}

void CCommDoc::SendFrameToLogic(const std::string& serialized) {
    std::string framed = frame::Encode(serialized);
    if (framed.empty()) return;
    std::shared_ptr<CCommClientBase> client;
    {
        // The lock covers just the copy of the pointer. The copy keeps the client alive while it
        // sends, and a slow send does not hold up others who need the lock.
        std::lock_guard lock(m_linkLock);
        client = m_spServerClient;
    }
    if (client) client->Send(framed);
    std::fill(framed.begin(), framed.end(), '\0');
}
