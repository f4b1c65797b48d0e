// The log player as the operator program drives it: SVLogPlayer replays a log
// set as if it were a unit, a second instance of the operator program is its
// screen, and this document keeps a second command link to it
// ("IPC_LP_Server") for the curves it sends and the advance settings the
// main view's timer uses.

#include <chrono>
#include <memory>
#include <thread>

#include "Platform/Process.h"
#include "Platform/ProcessList.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

constexpr int kTextStartFailed = 637;
constexpr int kTextNotRunning = 638;
constexpr int kTextScreenFailed = 639;
constexpr int kTextNoLink = 641;
constexpr auto kPlayerAppearsWithin = std::chrono::seconds(10);

// The match is exact and in lower case, so the list has to hold the name as "svlogplayer" although
// the program is started as SVLogPlayer.
bool IsPlayerListed(const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (n == "svlogplayer") return true;
    return false;
}

}  // namespace

void CCommDoc::SetLogPlayerLink(std::shared_ptr<CCommClientBase> client) {
    std::lock_guard lock(m_linkLock);
    m_spLogPlayerClient = std::move(client);
}

void CCommDoc::SendToLogPlayer(const std::string& payload) {
    // The pointer is copied under the lock and used outside it. A slow Send then does not hold up
    // SetLogPlayerLink or the stop command, and the copy keeps the client alive if the member is
    // emptied meanwhile.
    std::shared_ptr<CCommClientBase> player;
    {
        std::lock_guard lock(m_linkLock);
        player = m_spLogPlayerClient;
    }
    // Without a player the payload is dropped quietly, so callers need not check for a link first.
    if (!player) return;
    const std::string framed = frame::Encode(payload);
    if (!framed.empty()) player->Send(framed);
}

// The shown run curve (value 0) or reference curve (value 1) of the current
// channel, in the form the player reads: a run curve always, its force in the
// player's units.
void CCommDoc::SendCurveToLogPlayer(int value) {
    CChannelDataBlock& d = m_ChannelData;
    const int c = d.m_nSelectedChannel;
    // The selection may lie outside the channel tables, and the casts below would then index past
    // them.
    if (!CChannelDataBlock::IsChannel(c)) return;
    const CurvePtr curve = value == 0 ? d.m_spDisplayedRun[size_t(c)] : d.m_spDisplayedReference[size_t(c)];
    if (!curve) return;
    std::string bytes = curve->Serialized();
    if (bytes.empty()) return;
    // The first byte is the command code. Relabelling a learn curve as a run curve changes this
    // copy of the bytes, not the curve on display.
    if (value == 0 && uint8_t(bytes[0]) == CMD_LEARN_CURVE) bytes[0] = char(CMD_RUN_CURVE);

    const bool timeCapture = bool(m_Config.Record(c, CObjConfigContainer::kSlotTime));
    const ObjConfigPtr& display = m_Config.Record(c, CObjConfigContainer::kSlotGUI);
    const double scale = display ? display->GetDouble(2) : 0.0;
    // Below unit mode 10 the factor is 1000 divided by value 2 of the display record: a scale of
    // 250 gives 4, so a point of 50 becomes 200. A missing record or a zero scale gives 1, which
    // avoids the division by zero.
    const double factor = m_nUnitMode >= 10 ? 1.0 : (scale != 0.0 ? 1000.0 / scale : 1.0);
    // A run curve is converted when its channel has a time record, whatever the unit mode; a
    // reference curve only below unit mode 10. Otherwise the bytes go out as they are, as they
    // also do when decoding fails.
    const bool convert = m_spConvert && ((value == 0 && timeCapture) || (value == 1 && m_nUnitMode < 10));
    if (convert) {
        const CCmdBase cmd(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        std::shared_ptr<CObjCurveBase> decoded;
        if (m_spConvert->DecodeCurve(decoded, &cmd, nullptr, &m_nUnitMode) && decoded) {
            std::vector<double>& points = decoded->m_Points;
            // Each run point becomes a pair with a zero second value: points 3 and 5 with factor 2
            // become 6, 0, 10, 0. A reference curve keeps one value per point: 6, 10.
            if (value == 0) {
                std::vector<double> pairs;
                pairs.reserve(points.size() * 2);
                for (double p : points) pairs.insert(pairs.end(), {p * factor, 0.0});
                points.swap(pairs);
            } else {
                for (double& p : points) p *= factor;
            }
            bytes = decoded->Serialized();
            // The bytes are new after serialising, so the code set before the conversion has to be
            // checked again.
            if (value == 0 && !bytes.empty() && uint8_t(bytes[0]) == CMD_LEARN_CURVE) bytes[0] = char(CMD_RUN_CURVE);
        }
    }
    SendToLogPlayer(bytes);
}

// Runs on the caller's thread and blocks it through both waits. The link module must exist, which
// StartLogPlayer checks before calling.
bool CCommDoc::StartLogPlayerPrograms(uint8_t machineType) {
    const std::string player = m_strProgramFolder + "SVLogPlayer";
    const std::vector<std::string> playerLine{player, std::to_string(machineType)};
    if (!platform::StartProcess(playerLine)) {
        ShowMessage({}, LanguageText(kTextStartFailed, "Unable to start Log Player") + " - " + player + " " +
                            std::to_string(machineType));
        return false;
    }
    std::function<std::vector<std::string>()> list = m_opt.probes.processNames;
    if (!list) list = [] { return platform::RunningProcessNames(); };
    const auto end = std::chrono::steady_clock::now() + kPlayerAppearsWithin;
    // The list is read before the clock, so a player that is already there passes without a sleep.
    while (!IsPlayerListed(list())) {
        if (std::chrono::steady_clock::now() > end) {
            ShowMessage({}, LanguageText(kTextNotRunning, "Failed to load Log Player"));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    PostToMain(UM_LOG_PLAYER_STATE, 0, 1);
    const std::string screen = m_strProgramFolder + "Strivel";
    if (!platform::StartProcess({screen})) {
        ShowMessage({}, LanguageText(kTextScreenFailed, "Unable to load Strivel GUI for Log Player") + " - " + screen);
        return false;
    }
    auto* get = m_pLinkModule->Function<GetCommClientFn>(kGetCommClient);
    std::shared_ptr<CCommClientBase> client = get ? get() : nullptr;
    bool connected = false;
    // A hundred tries with 50 ms after each failure give the new programs about five seconds, plus
    // the time spent in Connect. A null client skips the loop and ends in the same message as a
    // failed connection.
    for (int attempt = 0; client && attempt < 100 && !connected; ++attempt) {
        connected = client->Connect("IPC_LP_Server", 0, 1);
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!connected) {
        ShowMessage({}, LanguageText(kTextNoLink, "Unable to connect to Log Player"));
        return false;
    }
    // The owner is set before SetLogPlayerLink publishes the client, so SendToLogPlayer cannot
    // pick up a client without one.
    client->SetOwner(this);
    SetLogPlayerLink(client);
    m_nLogPlayerUnitMode = machineType;
    platform::DebugTrace("Connected IPC LP");
    return true;
}

// Returns 1 when option bit 2 has just been set, 2 when it has just been cleared, 3 when command 3
// finds it set, and otherwise 0. The outcome of starting the programs is therefore not passed to
// the caller.
uint8_t CCommDoc::StartLogPlayer(int command, ui::LPARAM value, const double* period) {
    switch (command) {
    case 1:
        if (value == 0 || value == 1) SendCurveToLogPlayer(int(value));
        return 0;
    case 2:
        if (value == 2) {
            // Bit 1 follows bit 2 and bit 4 stays as it was: options 4 become 7 with result 1, and
            // the next call turns 7 back into 4 with result 2.
            m_nLogPlayerOptions ^= 2;
            if (m_nLogPlayerOptions & 2) {
                m_nLogPlayerOptions |= 1;
                return 1;
            }
            m_nLogPlayerOptions &= uint8_t(~1u);
            return 2;
        }
        if (value == 4) m_nLogPlayerOptions ^= 4;
        return 0;
    case 3:
        // A null period keeps the present one; the answer still tells whether bit 2 is set.
        if (period) m_dAdvancePeriod = *period;
        return (m_nLogPlayerOptions & 2) ? 3 : 0;
    case 4:
        m_nLogPlayerOptions = uint8_t(value ? (m_nLogPlayerOptions | 1) : (m_nLogPlayerOptions & ~1u));
        return 0;
    case 10: case 11: case 12:
        if (value == 0) {
            if (!m_pLinkModule) return 0;
            // Command 10 passes the unit mode of this document, 11 passes 1 and 12 passes 10.
            const uint8_t type = command == 10 ? m_nUnitMode : command == 11 ? 1 : 10;
            ++m_nOpenPrompts;
            StartLogPlayerPrograms(type);
            --m_nOpenPrompts;
        } else if (value == 1) {
            const bool ended = m_opt.probes.endOtherProcess ? m_opt.probes.endOtherProcess("strivel")
                                                            : platform::EndProcessByName("strivel", true);
            if (ended) {
                PostToMain(UM_LOG_PLAYER_STATE, 0, 0);
                // The client is moved out under the lock and disconnected after it is released, so
                // Disconnect does not run with m_linkLock held and later sends find no client.
                std::shared_ptr<CCommClientBase> player;
                {
                    std::lock_guard lock(m_linkLock);
                    player = std::move(m_spLogPlayerClient);
                }
                if (player) player->Disconnect();
            }
            m_nLogPlayerOptions = 0;
            // With 0 here, CLogSetViewing::PlayerMustClose answers false for every set type.
            m_nLogPlayerUnitMode = 0;
        }
        return 0;
    default:
        return 0;
    }
}
