#include "StrivelLogic/StrivelServer/RemoteBridge.h"

#include <fstream>
#include <thread>

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjDefault.h"
#include "StrivelLogic/StrivelServer/CommandOrigin.h"
#include "StrivelLogic/StrivelServer/Unit.h"

using namespace std::chrono_literals;

namespace remote {

std::vector<std::string> SplitNameList(std::string_view list) {
    std::vector<std::string> names;
    for (size_t pos = 0; pos < list.size();) {
        const size_t bar = list.find('|', pos);
        if (bar == std::string_view::npos) break;
        names.emplace_back(list.substr(pos, bar - pos));
        pos = bar + 1;
    }
    return names;
}

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsPlainLogSetName(std::string_view name) {
    if (name.size() <= 4 || name.size() > 255) return false;
    if (!EndsWithNoCase(name, ".set") && !EndsWithNoCase(name, ".sez")) return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '|') return false;
    }
    return true;
}

std::string LocalOnlyCommandName(const CCmdBase& cmd) {
    const auto payload = cmd.Payload();
    switch (cmd.Code()) {
    case CMD_GENERIC: {
        // index, size byte, version, then the sub-command in every version of the record
        if (payload.size() < 4) return {};
        const char* name = nullptr;
        switch (payload[3]) {
        case GEN_RESTART_WINDOWS: name = "GEN_RESTART_WINDOWS"; break;
        case GEN_FACTORY_RESET: name = "GEN_FACTORY_RESET"; break;
        case GEN_SAVE_CURVE_DATA: name = "GEN_SAVE_CURVE_DATA"; break;
        case GEN_DRIVE_LIST: name = "GEN_DRIVE_LIST"; break;
        case GEN_DRIVE_UNLOCK: name = "GEN_DRIVE_UNLOCK"; break;
        default: return {};
        }
        return std::string(name) + " (" + std::to_string(CMD_GENERIC) + "/" + std::to_string(payload[3]) + ")";
    }
    case CMD_DEFAULTS_SAVE:
        // index, size byte, then the kind: anything but a save deletes an archive or the settings
        if (payload.size() < 3 || payload[2] == CObjDefault::kKindSave) return {};
        return "CMD_DEFAULTS_SAVE (" + std::to_string(CMD_DEFAULTS_SAVE) + ") of kind " + std::to_string(payload[2]);
    default:
        return {};
    }
}

bool IsLocalOnlyCommand(const CCmdBase& cmd) { return !LocalOnlyCommandName(cmd).empty(); }

}  // namespace remote

CLogSenderThread::~CLogSenderThread() {
    if (m_pCancel) CancelAndJoin(*m_pCancel);
}

void CLogSenderThread::Submit(RemoteFields request, Job job, std::atomic<uint8_t>& cancel) {
    std::lock_guard lock(m_lock);
    m_pending.push_back(std::move(request));
    if (m_bRunning) return;
    m_thread.Join();  // the last sender has left its loop; only its return remains
    cancel = 0;
    m_pCancel = &cancel;
    m_bRunning = true;
    m_thread.Start("", [this, job = std::move(job), &cancel] { Run(job, cancel); });
}

void CLogSenderThread::Run(const Job& job, std::atomic<uint8_t>& cancel) {
    for (;;) {
        RemoteFields request;
        {
            std::lock_guard lock(m_lock);
            if (m_pending.empty() || cancel) {
                m_pending.clear();
                m_bRunning = false;
                return;
            }
            request = std::move(m_pending.front());
            m_pending.pop_front();
        }
        job(request);
    }
}

void CLogSenderThread::CancelAndJoin(std::atomic<uint8_t>& cancel) {
    cancel = 1;
    {
        std::lock_guard lock(m_lock);
        m_pending.clear();
    }
    m_thread.Join();
}

bool CLogSenderThread::Running() const {
    std::lock_guard lock(m_lock);
    return m_bRunning;
}

namespace {

// The station's commands, the stop (WakeLoops) and the station going (endpoint
// B's pump notifies the input queue when a connection ends) wake the bridge;
// the limit is a safety net only.
constexpr std::chrono::milliseconds kIdleLimit = 10s;

CmdPtr RemoteMessage(uint8_t subCode, uint8_t flags) { return std::make_shared<CCmdRemote>(subCode, flags); }

void DiscardQueue(CommandQueue& queue) {
    CmdPtr cmd;
    while (queue.try_dequeue(cmd)) cmd.reset();
}

bool Ending(const CUnit& unit) { return unit.m_bStop || unit.m_bLogSendCancel; }

// Whole files wait in endpoint B's queue no longer: past a few pieces the
// sender lets the queue drain, which also gives the station's cancel a turn.
void WaitForRoom(CUnit& unit) {
    if (unit.m_qOutB.size_approx() < remote::kQueuedPieces) return;
    while (unit.m_qOutB.size_approx() > 0 && !Ending(unit)) std::this_thread::sleep_for(2ms);
}

enum class FileResult { Sent, Skipped, Stopped };

FileResult SendLogFile(CUnit& unit, const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return FileResult::Skipped;  // the station gets nothing for this name
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);

    WaitForRoom(unit);
    if (!unit.m_bLogSendCancel) {
        auto start = std::make_shared<CCmdRemote>(REMOTE_LOG_START, CCmdRemote::kFlagName | CCmdRemote::kFlagValue);
        start->m_strName = name;
        start->m_nValue = int32_t(size < 0 ? 0 : remote::ChunkCount(uint64_t(size)));
        unit.m_qOutB.enqueue(start);
    }
    std::string piece(remote::kPieceSize, '\0');
    // The end shows only after a read that hits it: a whole last piece is followed by an empty one.
    while (in.good()) {
        WaitForRoom(unit);
        if (Ending(unit)) break;
        in.read(piece.data(), std::streamsize(piece.size()));
        auto data = std::make_shared<CCmdRemote>(REMOTE_LOG_DATA, CCmdRemote::kFlagData);
        data->m_strData.assign(piece.data(), size_t(in.gcount()));
        unit.m_qOutB.enqueue(data);
    }
    const bool readFailed = in.bad();
    in.close();
    if (Ending(unit)) return FileResult::Stopped;
    if (readFailed) {
        // A cut file must not be announced as complete.
        platform::DebugTrace("Remote log transfer: " + name + " could not be read to its end");
        return FileResult::Skipped;
    }
    WaitForRoom(unit);
    if (Ending(unit)) return FileResult::Stopped;
    auto end = std::make_shared<CCmdRemote>(REMOTE_LOG_END, CCmdRemote::kFlagName);
    end->m_strName = name;
    unit.m_qOutB.enqueue(end);
    return FileResult::Sent;
}

// A plain name may still be a link that leads out of the log folder.
bool InsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(file, ec);
    if (ec) return true;  // a missing file is skipped by the open
    const auto realFolder = std::filesystem::canonical(folder, ec);
    return !ec && real.parent_path() == realFolder && std::filesystem::is_regular_file(real, ec);
}

// A station that toggles listening, or a flood of stations that connect and
// listen, gets one state report per interval; the others are folded into it.
constexpr auto kStateReportInterval = 1000ms;

void ForwardToLogic(CUnit& unit, const CmdPtr& received) {
    // Marked, so that the command loop and everything the command causes know it came from endpoint B.
    const CmdPtr cmd = IsFromRemote(*received) ? received
                                               : MarkFromRemote(*received, unit.m_fnRemoteStation ? unit.m_fnRemoteStation()
                                                                                                  : std::string());
    if (const std::string name = remote::LocalOnlyCommandName(*cmd); !name.empty()) {
        TraceRefusedFromStation(*cmd, name);
        return;
    }
    const auto payload = cmd->Payload();
    // The real-time data that this starts goes to the remote station.
    if (cmd->Code() == CMD_MODE && !payload.empty() && payload[0] == MODE_REALTIME_START && unit.m_pChannel)
        unit.m_pChannel->m_bRemoteRealtime = 1;
    unit.PostToInput(cmd);
}

uint32_t CurrentConnection(const CUnit& unit) { return unit.m_fnRemoteConnection ? unit.m_fnRemoteConnection() : 0; }

// Listening, a running transfer and whatever waits for endpoint B end with the
// station that asked for them; the next station would receive them otherwise.
void EndStation(CUnit& unit) {
    unit.m_hLogSendThread.CancelAndJoin(unit.m_bLogSendCancel);
    // Listening goes first, so that nothing more is queued for the station while its queue is emptied.
    const bool listened = unit.m_bRemoteConnected.exchange(0) != 0;
    DiscardQueue(unit.m_qOutB);
    unit.m_RemoteStation.connection = 0;
    unit.m_RemoteStation.reportDue = false;
    if (listened) platform::DebugTrace("Remote station gone: listening ended");
}

// Whether the command comes from the station endpoint B serves now; the
// station's state is set up for it when it is a new one. A command of a
// station that has gone is dropped.
bool FromCurrentStation(CUnit& unit, const CCmdBase& cmd) {
    const uint32_t connection = unit.m_fnRemoteConnection ? ConnectionOf(cmd) : 0;
    if (connection != CurrentConnection(unit)) return false;
    if (connection != unit.m_RemoteStation.connection) {
        if (unit.m_RemoteStation.connection != 0 || unit.m_bRemoteConnected) EndStation(unit);
        unit.m_RemoteStation.connection = connection;
    }
    return true;
}

// The state report goes to the listening station, at most one per listening
// start and one per interval; the command loop sends it to endpoint B alone.
// How long until one that is due may go; the bridge's wait when none is due.
std::chrono::milliseconds AskForStateReport(CUnit& unit) {
    CUnit::RemoteStation& station = unit.m_RemoteStation;
    if (!station.reportDue || !unit.m_bRemoteConnected) return kIdleLimit;
    const auto now = std::chrono::steady_clock::now();
    const auto due = station.lastReport + kStateReportInterval;
    if (station.lastReport.time_since_epoch().count() != 0 && now < due)
        return std::chrono::ceil<std::chrono::milliseconds>(due - now);
    station.reportDue = false;
    station.lastReport = now;
    const std::string address = unit.m_fnRemoteStation ? unit.m_fnRemoteStation() : std::string();
    unit.PostToInput(MarkFromRemote(CCmdBase(CMD_STATE_REQUEST), address, station.connection));
    return kIdleLimit;
}

void HandleRemoteCommand(CUnit& unit, const CCmdBase& cmd) {
    auto fields = DecodeRemote(cmd);
    if (!fields) {
        platform::DebugTrace("Remote command shorter than its lengths: dropped");
        return;
    }
    switch (fields->subCode) {
    case REMOTE_SEND_LOG:
    case REMOTE_SEND_LOG_MANUAL:
        unit.m_hLogSendThread.Submit(
            std::move(*fields), [&unit](const RemoteFields& request) { unit.RemoteLogSendThread(request); },
            unit.m_bLogSendCancel);
        break;
    case REMOTE_CANCEL:
        // The sender has ended before the queue is cleared, so nothing follows the reply.
        unit.m_hLogSendThread.CancelAndJoin(unit.m_bLogSendCancel);
        DiscardQueue(unit.m_qOutB);
        unit.m_qOutB.enqueue(RemoteMessage(REMOTE_CANCEL, 0));
        break;
    case REMOTE_LISTEN:
        if (fields->value && *fields->value == 1) {
            // A listening start; asking again while listening starts nothing.
            if (!unit.m_bRemoteConnected.exchange(1)) unit.m_RemoteStation.reportDue = true;
        } else {
            unit.m_bRemoteConnected = 0;
            unit.m_RemoteStation.reportDue = false;
        }
        break;
    default:
        break;
    }
}

void HandleFromStation(CUnit& unit, const CmdPtr& cmd) {
    if (!FromCurrentStation(unit, *cmd)) return;  // its station has gone
    if (cmd->Code() == CMD_REMOTE) {
        HandleRemoteCommand(unit, *cmd);
        // The report comes before what the station sends after its listen, unless it is folded.
        AskForStateReport(unit);
    } else if (unit.m_bRemoteConnected)
        ForwardToLogic(unit, cmd);
    // Anything else came while the station did not listen: dropped.
}

}  // namespace

void CUnit::EndRemoteStation(uint32_t connection) {
    std::lock_guard lock(m_RemoteLock);
    if (m_RemoteStation.connection == connection || (m_RemoteStation.connection == 0 && m_bRemoteConnected))
        EndStation(*this);
    // A sender of a station whose first command the bridge has not taken yet cannot exist: nothing else to do.
}

void CUnit::ProcessRemoteQueue() {
    while (!m_bStop) {
        std::chrono::milliseconds wait;
        {
            std::lock_guard lock(m_RemoteLock);
            // The station went without the endpoint telling (or no endpoint tells).
            if (m_RemoteStation.connection != 0 && m_RemoteStation.connection != CurrentConnection(*this))
                EndStation(*this);
            // Everything queued is handled before the bridge sleeps; the station's
            // commands go to the logic back to back while it listens.
            CmdPtr cmd;
            while (!m_bStop && m_qInB.try_dequeue(cmd)) {
                HandleFromStation(*this, cmd);
                cmd.reset();
            }
            wait = AskForStateReport(*this);
        }
        // Sleeps until the station's next command, the stop, the station going or a report due.
        m_qInB.WaitFor(std::min(wait, kIdleLimit));
    }
    // No sender may outlive the bridge: the stop waits for the bridge.
    std::lock_guard lock(m_RemoteLock);
    m_hLogSendThread.CancelAndJoin(m_bLogSendCancel);
}

void CUnit::RemoteLogSendThread(const RemoteFields& cmd) {
    const std::filesystem::path folder =
        m_DataFolder / (cmd.subCode == REMOTE_SEND_LOG_MANUAL ? "StrivelLogs" : "StrivelAutoLogs");
    for (const std::string& requested : remote::SplitNameList(cmd.name)) {
        if (Ending(*this)) return;
        if (!remote::IsPlainLogSetName(requested) || !InsideFolder(folder / requested, folder)) {
            platform::DebugTrace("Remote log request refused: not a log-set name of the folder");
            continue;
        }
        std::string name = requested;
        bool packed = false;
        const bool index = name.back() == 't' || name.back() == 'T';
        if (index) {
            // The archive goes in place of the index.
            packed = m_fnCompressLogSet && m_fnCompressLogSet(false, folder / name, name, folder);
            name.replace(name.size() - 4, 4, ".sez");
        }
        switch (SendLogFile(*this, folder / name, name)) {
        case FileResult::Stopped:
            return;
        case FileResult::Skipped:
            break;
        case FileResult::Sent:
            // From now on the set is held, and listed, by its archive alone.
            if (packed) {
                std::error_code ec;
                std::filesystem::remove(folder / requested, ec);
            }
            break;
        }
    }
}
