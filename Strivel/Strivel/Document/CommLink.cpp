// The command link to the logic: the connect thread, reconnection after a
// lost link, sending commands and frames, the mode changes with their
// held-back queue, channel resets and log comments.

#include <chrono>

#include "Platform/Trace.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/WSocket.h"

using namespace std::chrono_literals;

// ---- connecting ----

void CCommDoc::StartConnectThread() {
    // The old worker has to be joined before m_bStopConnect is cleared. If the flag went back to
    // false first, a worker still in its retry loop would carry on and the join would wait for it.
    StopConnectThread();
    m_bStopConnect = false;
    m_ConnectThread.Start("Connect", [this] { ConnectThread(); });
}

void CCommDoc::StopConnectThread() {
    m_bStopConnect = true;
    m_ConnectThread.Join();
}

void CCommDoc::ConnectThread() {
    // The first attempt is made at once; the pause applies only between further attempts.
    if (ConnectToServer()) return;
    while (!m_bStopConnect && !m_bClosing) {
        // One hundred waits of 10 ms give about one second between attempts. The flags are looked
        // at before each short wait, so StopConnectThread does not have to sit out the whole
        // second.
        for (int i = 0; i < 100; ++i) {
            if (m_bStopConnect || m_bClosing) return;
            std::this_thread::sleep_for(10ms);
        }
        if (ConnectToServer()) return;
    }
}

bool CCommDoc::ConnectToServer() {
    const std::vector<std::string> names = m_opt.probes.processNames();
    auto runs = [&names](std::string_view n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    // Zero is passed when at least one of the three processes is running, otherwise one. Both
    // kinds of connection below hand the value on to Connect.
    const uint8_t serviceMode = (runs("svlogplayer") || runs("strivelrd") || runs("strivellvpb")) ? 0 : 1;
    // This copy keeps the client alive during a Connect that may take long, even if OnLinkLost or
    // DisconnectServer empties the member meanwhile. m_linkLock is not held during the attempt.
    std::shared_ptr<CCommClientBase> client = ServerClient();
    if (m_pLinkModule) {
        if (!client || !client->Connect(kServerEndpoint, serviceMode, 0)) {
            platform::DebugTrace("Connection failed - IPC");
            return false;
        }
        platform::DebugTrace("Connected IPC");
    } else {
        if (!client || !client->Connect(m_opt.tcpAddress, serviceMode, 1)) {
            platform::DebugTrace("Failed to Connect");
            return false;
        }
        platform::DebugTrace("Connected");
    }
    // IsConnected also compares the owner, so the document does not count as connected until this
    // line has run, even though Connect has already succeeded.
    client->SetOwner(this);
    return true;
}

void CCommDoc::OnLinkLost(const CCommClientBase* client) {
    // Only the link of the moment counts; a client that was replaced meanwhile is old news.
    if (!client || client != ServerClient().get() || m_bClosing || m_ChannelData.m_nLogView) return;
    platform::DebugTrace("Link to the logic lost: reconnecting");
    // Emptying the member makes Reconnect create a new client, and a further report from this one
    // no longer matches the check above. Disconnect runs after the lock is released.
    std::shared_ptr<CCommClientBase> old;
    {
        std::lock_guard lock(m_linkLock);
        old = std::move(m_spServerClient);
    }
    old->Disconnect();
    Reconnect();
}

void CCommDoc::Reconnect() {
    // Channel 0 stands for all channels. This clears the local display state and sends no command.
    ResetChannels(0);
    if (!m_bViewerMode) PostToMain(UM_SHOW_CONNECT_BUTTON, 1, 0);
    m_bAwaitingFirst = 1;
    // The screens drop the last curves and verdicts and wait for the logic again.
    RefreshAllViews();
    PostToMain(UM_REFRESH_STATUS_BAR, 0, 0);
    if (m_bViewerMode) return;
    // The worker uses the client and its port, so it is ended before either is changed.
    // StartConnectThread also stops it, but that would come after the change.
    StopConnectThread();
    m_nPort = m_opt.tcpPort;
    {
        std::lock_guard lock(m_linkLock);
        // A client that is still in place is kept and just gets the port again. A new one is made
        // when the slot is empty, as after OnLinkLost or DisconnectServer.
        if (!m_spServerClient) m_spServerClient = NewServerClient();
        if (m_spServerClient) m_spServerClient->SetPort(m_nPort);
    }
    StartConnectThread();
}

void CCommDoc::DisconnectServer() {
    // The connect thread ends first, so that no attempt is under way on the client when it is
    // taken out and disconnected.
    m_bStopConnect = true;
    m_ConnectThread.Join();
    std::shared_ptr<CCommClientBase> client;
    {
        std::lock_guard lock(m_linkLock);
        client = std::move(m_spServerClient);
    }
    if (client) client->Disconnect();
}

// Returns a counted copy, so the caller can go on using the client after the lock is gone, even if
// the member is replaced in the meantime.
std::shared_ptr<CCommClientBase> CCommDoc::ServerClient() const {
    std::lock_guard lock(m_linkLock);
    return m_spServerClient;
}

bool CCommDoc::IsConnected() const {
    std::shared_ptr<CCommClientBase> c = ServerClient();
    return c && c->IsConnected() && c->Owner() == this;
}

void CCommDoc::SetRemoteClient(std::shared_ptr<CCommClientBase> client) {
    std::shared_ptr<CCommClientBase> old;
    {
        std::lock_guard lock(m_linkLock);
        old = std::exchange(m_spRemoteClient, std::move(client));
    }
    if (old) old->Disconnect();  // a replaced client is ended before it goes
}

// ---- sending ----

void CCommDoc::SendCommand(CmdPtr cmd) {
    if (!cmd) return;
    const std::string framed = frame::Encode(*cmd);
    if (framed.empty()) return;
    std::shared_ptr<CCommClientBase> server, remote;
    {
        // The lock covers just the copying of the pointers. Sending under it would make each user
        // of m_linkLock wait for the transfer.
        std::lock_guard lock(m_linkLock);
        server = m_spServerClient;
        if (m_bRemoteMode) remote = m_spRemoteClient;
    }
    if (server) server->Send(framed);
    if (remote) remote->Send(framed);
}

// Sends to one client: the remote one if toRemote or remote mode asks for it, otherwise the
// server. SendCommand differs in that remote mode adds the remote client to the server.
void CCommDoc::SendFrame(const std::string& serialized, uint8_t toRemote) {
    const std::string framed = frame::Encode(serialized);
    if (framed.empty()) return;
    std::shared_ptr<CCommClientBase> client;
    {
        std::lock_guard lock(m_linkLock);
        client = (toRemote || m_bRemoteMode) ? m_spRemoteClient : m_spServerClient;
    }
    if (client) client->Send(framed);
}

// ---- mode changes ----

void CCommDoc::ChangeMode(uint8_t kind, uint8_t noCommand, uint32_t value2, uint8_t keepQueue, uint32_t value1) {
    // Builds the start or stop command of a mode. Kind 2 yields null here because setupHold sends
    // its commands. For kind 4 the ending call must pass the same value1 and value2 again, since
    // they are not stored.
    auto modeCommand = [&](uint8_t k, bool start) -> CmdPtr {
        switch (k) {
        case 1: return std::make_shared<CCmdMode>(start ? MODE_REALTIME_START : MODE_REALTIME_STOP, 255);
        case 3: return std::make_shared<CCmdMode>(start ? MODE_SETUP_ENTER : MODE_SETUP_LEAVE, 0);
        case 4:
            return std::make_shared<CCmdMode>(start ? MODE2_SUSPEND_CHANNEL : MODE2_RESUME_CHANNEL, uint8_t(value1),
                                              uint8_t(value2));
        default: return nullptr;
        }
    };
    // Set-up mode holds every press of the unit from the start to the end:
    // the logic judges and counts none of its strokes and reports each one as
    // a held cycle instead.
    // The presses held are remembered, so that the end lets go of exactly
    // those, whatever the unit reported meanwhile.
    auto setupHold = [&](bool hold) {
        // A bit mask of the held groups: 1 for group 1, 2 for group 2. Starting in mode 2 stores 3
        // and sends both holds; if the unit reports mode 1 before the end, both are still
        // released.
        if (hold) m_nSetupHeld = (m_nUnitMode == 2 || m_nUnitMode == 12 || m_nUnitMode == 20) ? 3 : 1;
        if (m_nSetupHeld & 1) SendCommand(std::make_shared<CCmdMode>(MODE_HOLD_GROUP_1, uint8_t(hold ? 1 : 0)));
        if (m_nSetupHeld & 2) SendCommand(std::make_shared<CCmdMode>(MODE_HOLD_GROUP_2, uint8_t(hold ? 1 : 0)));
        if (!hold) m_nSetupHeld = 0;
    };
    if (kind != 0) {
        if (!noCommand && kind == 2) setupHold(true);
        if (!noCommand)
            if (CmdPtr c = modeCommand(kind, true)) SendCommand(c);
        // The queue also serves as the mark that a mode is on: a call with kind 0 returns at once
        // when there is none.
        m_spHeldBack = std::make_shared<CommandQueue>();
        m_nPendingKind = kind;
        return;
    }
    if (!m_spHeldBack) return;
    if (!noCommand && m_nPendingKind != 0) {
        if (m_nPendingKind == 2) setupHold(false);
        if (CmdPtr c = modeCommand(m_nPendingKind, false)) SendCommand(c);
        // Clearing the kind keeps the stop command from going out twice. After an end with
        // keepQueue set, a second call with kind 0 sends nothing and just drops the queue.
        m_nPendingKind = 0;
    }
    if (keepQueue) return;
    // Moving the pointer out ends the holding back. The commands still in the queue are discarded,
    // not sent.
    std::shared_ptr<CommandQueue> queue = std::move(m_spHeldBack);
    CmdPtr dropped;
    while (queue->try_dequeue(dropped)) dropped.reset();
}

// ---- resets and comments ----

bool CCommDoc::ResetChannel(uint8_t channel, uint8_t value, uint8_t noCommand, uint8_t forced) {
    // Channels count from 1 here and 0 means all, so kChannels itself is still valid; the array
    // index is channel - 1.
    if (channel > kChannels) return false;
    const ObjConfigPtr device = m_Config.m_spConfigDevice;
    // With bit 64 of byte 33 set, the first view is asked before anything is reset, unless the
    // call is forced. Groups whose options are absent or have a zero first byte are skipped. In
    // mode 2 with both groups enabled, ResetChannel(0, 1, 0, 0) sends the blocks {1, 1, 0} and {2,
    // 1, 0} and returns false. If no group qualifies, the reset goes ahead.
    if (device && (device->GetByte(33) & 64) && !forced) {
        std::vector<int> groups;
        if (channel != 0) groups = {channel};
        else if (m_nUnitMode == 2 || m_nUnitMode == 12 || m_nUnitMode == 20) groups = {1, 2};
        else groups = {1};
        int asked = 0;
        for (int g : groups) {
            if (g < 1 || g > CObjConfigContainer::kGroups) continue;
            const ObjConfigPtr options = m_Config.m_spPartProfileOptions[size_t(g - 1)];
            if (!options || options->GetByte(0) == 0) continue;
            const std::string block{char(g), char(value), char(noCommand)};
            if (QObject* v = GetFirstView())
                ui::SendMessage(v, UM_CHANNEL_RESET_REQUEST, 0, 1, std::make_unique<BytesPayload>(block));
            ++asked;
        }
        if (asked) return false;
    }
    // This comes after the question above, which therefore uses the channel as it was passed. From
    // here on, the command code and the done message carry 0.
    if (channel == 1 && m_bChannelOneIsAll) channel = 0;
    CChannelDataBlock& d = m_ChannelData;
    if (channel == 0) {
        for (int c = 0; c < kChannels; ++c) {
            d.m_spDisplayedRun[c].reset();
            d.m_spDisplayedReference[c].reset();
            d.m_bActive[c] = 1;
            d.m_bRearm[c] = 1;
        }
        // Below 10 the mode number is itself the count of channels to report: mode 4 reports
        // channels 0 to 3, capped at kChannels. Modes such as 10, 11, 12 and 20 leave the count at
        // 0 and post nothing.
        int used = 0;
        if (m_nUnitMode < 10) used = m_nUnitMode;
        else if (m_nUnitMode == 22) used = 2;
        else if (m_nUnitMode == 21) used = 1;
        for (int c = 0; c < std::min(used, kChannels); ++c) {
            if (IsHPXVariant(1) && (c > 1 || !m_nHPXReleased[c])) continue;
            PostToFirstView(UM_CHANNEL_STATE, 1, c);
        }
    } else {
        const int c = channel - 1;
        // A paused channel keeps its curve on screen, but the reset command below is sent all the
        // same.
        if (!d.IsPaused(uint8_t(c))) {
            d.m_spDisplayedRun[c].reset();
            d.m_spDisplayedReference[c].reset();
            d.m_bActive[c] = 1;
            d.m_bRearm[c] = 1;
            if (m_nUnitMode < 5 || m_nUnitMode == 21 || m_nUnitMode == 22) PostToFirstView(UM_CHANNEL_STATE, 1, c);
        }
    }
    if (!noCommand) {
        // The command code is computed, so channel 3 sends CMD_RESET_FAULTS + 3. The codes after
        // CMD_RESET_FAULTS must stay in channel order.
        auto reset = std::make_shared<CCmdBase>(uint32_t(CMD_RESET_FAULTS + channel));
        const uint8_t data = value;
        reset->SetData(&data, 1);
        SendCommand(reset);
    }
    if (forced) PostToFirstView(UM_CHANNEL_RESET_DONE, channel, 0);
    return true;
}

void CCommDoc::ResetChannels(uint8_t channel) {
    CChannelDataBlock& d = m_ChannelData;
    if (channel == 0) {
        if (d.m_bPairedChannels) {
            d.m_nSelectedChannel = 0;
            // The notice is posted once and not again while the flag stays set.
            if (!m_bNoticeGiven) {
                m_bNoticeGiven = 1;
                PostScreenNotice(1000, 0);
            }
        }
        for (int c = 0; c < kChannels; ++c) {
            if (m_Config.m_spConfigDevice && m_Config.m_spConfigDevice->GetByte(0) == 10 && c > 0)
                d.m_bDisplayEnable[c] = 0;
            d.m_spDisplayedRun[c].reset();
            d.m_spDisplayedReference[c].reset();
        }
        return;
    }
    if (channel > kChannels) return;
    const int c = channel - 1;
    d.m_spDisplayedRun[c].reset();
    d.m_spDisplayedReference[c].reset();
    RunList& shown = *d.m_spDisplayed[c];
    // The newest listed entry loses its reference too; otherwise showing that entry again would
    // bring the cleared reference back through ShowEntry.
    if (!shown.empty() && shown.back().m_spReference) shown.back().m_spReference.reset();
}

// Comments are looked up by marker sum in log views 1 and 2 and by channel word otherwise.
// ShowEntry depends on this key to find the comment of a curve.
int32_t CCommDoc::CommentKey(const CObjCurveBase& curve) const {
    const uint8_t view = m_ChannelData.m_nLogView;
    return view == 1 || view == 2 ? curve.GetMarkerSum() : int32_t(curve.GetChannelWord());
}

void CCommDoc::AddLogComment(uint8_t kind, const std::string& text, uint8_t flag, uint32_t curveId) {
    CChannelDataBlock& d = m_ChannelData;
    const int c = d.m_nSelectedChannel;
    if (!CChannelDataBlock::IsChannel(c) || !d.m_spDisplayedRun[c]) return;
    if (d.m_nLogView) {
        if (!m_pLogView) return;
        m_pLogView->SetComment(c, int(curveId), kind, text);
        int channel = c, key = int(curveId);
        // The comment is read back, so the document holds what the log view now returns for this
        // curve rather than the text passed in.
        const std::string stored = m_pLogView->GetComment(&channel, &key);
        d.m_strComment[c] = stored;
        d.m_nCommentNumber[c] = kind;
        NotifyCurveListChanged();
        return;
    }
    // The record's fields are the channel, the curve, the fault kind and the text.
    SendCommand(std::make_shared<CCmdLogComment>(uint8_t(c), curveId, kind, text));
    (void)flag;
}

void CCommDoc::PostScreenNotice(ui::WPARAM w, ui::LPARAM l) { PostToMain(UM_SCREEN_NOTICE, w, l); }

bool CCommDoc::UsesChannelPair() const {
    if (!m_nAllChannels) return false;
    switch (m_nUnitMode) {
    case 1: case 4: case 5: case 10: case 11: case 21: return false;
    default: return true;
    }
}
