/*
 * Switches the document from live data to a recorded log set, and back again when the set cannot
 * be shown. A chosen file name passes through the open, which reserves the set, has the document's
 * viewer read it and then loads curves channel by channel through the document's log commands.
 * What is known about the set is kept in CCommDoc, not here, so the same closing routine serves a
 * failure at any stage. The field m_nLogView is the switch between the two worlds: while it is not
 * zero, CCommDoc::OnModeNotice drops the notices of the live unit.
 */
#include "Strivel/Strivel/Document/LogSetViewing.h"

#include <algorithm>
#include <vector>

#include "Platform/Trace.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/LogSets/LogSetFiles.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogCommands.h"

namespace {
constexpr int kTextError = 149;
constexpr int kTextUnableToLoad = 647;
constexpr int kTextNoSpace = 1210;
constexpr int kTextNoCurves = 677;
constexpr int kTextInformation = 648;
constexpr int kTextPlayerCloses = 649;
}  // namespace

// Player 1 stays open for set 2, but player 2 closes for set 1, so the order of the arguments
// matters.
bool CLogSetViewing::PlayerMustClose(uint8_t playerType, uint8_t setType) {
    if (playerType == 0 || playerType == setType) return false;
    return !(playerType == 1 && setType == 2);
}

CLogSetViewing::CLogSetViewing(CCommDoc& doc, ShowBoxFn showBox) : m_doc(doc), m_fnShowBox(std::move(showBox)) {}

void CLogSetViewing::Box(int number, const char* text) const {
    const std::string caption = LanguageText(&m_doc.m_Language, kTextError, "Error");
    // Number 0 marks a text without a number in the language table; it is shown as given.
    const std::string body = number ? LanguageText(&m_doc.m_Language, number, text) : std::string(text);
    if (m_fnShowBox) m_fnShowBox(caption, body);
    else m_doc.ShowMessage(caption, body);
}

int CLogSetViewing::OpenLogSet(const std::string& fileName, const std::string& folder) {
    CChannelDataBlock& d = m_doc.m_ChannelData;
    d.Clear();

    // Another program shows this set already, or the mark cannot be made.
    m_doc.m_pLogSetInUse = strivel::logsets::HoldLogSetInUse(std::filesystem::path(folder) / fileName);
    if (!m_doc.m_pLogSetInUse) {
        Box(kTextUnableToLoad, "Unable to load log file");
        CloseLogSet();
        return -1;
    }
    // No reference curve of the set has been shown on any channel yet.
    d.m_nLastLearntMarker.fill(250);
    if (QObject* main = m_doc.GetMainWindow()) ui::PostMessage(main, UM_SET_WINDOW_MODE, 1, 0);

    CLogViewBase* viewer = m_doc.LogViewer();
    std::string version;
    int32_t format = 0;
    // The result has two uses. The failure codes are sorted out first; after that it is the kind
    // of unit the set came from, which goes to the view and is compared with the player's kind at
    // the end.
    const int8_t r = viewer ? viewer->OpenLogSet(fileName, folder, &version, &format) : int8_t(0);
    m_doc.m_strLogProgramVersion = version;
    // The full number is kept here, while m_nLogView below takes its low byte, raised to at least
    // 1. A format of 0x0300 would otherwise give 0, which means that no set is viewed.
    m_doc.m_nLogHeaderVersion = format;
    // A result of 20 alone is no refusal; the viewer must also report the version as unsupported.
    if (r == 20 && viewer && viewer->IsUnsupportedVersion()) {
        Box(0, "Cold Heading log file not supported");
        CloseLogSet();
        return -1;
    }
    if (r == kLogOpenFailed || r == kLogOpenCopyFailed) {
        Box(kTextUnableToLoad, "Unable to load log file");
        CloseLogSet();
        return -1;
    }
    if (r == kLogOpenUnpackFailed) {
        Box(kTextNoSpace, "Not Enough Free Space On Destination Drive");
        CloseLogSet();
        return -1;
    }
    // The set's format decides how its comments are keyed (CCommDoc::CommentKey).
    d.m_nLogView = uint8_t(std::max<int32_t>(1, format & 0xFF));
    // The name is cut at its first dot, so "run.2.set" becomes "run"; a name without a dot is kept
    // whole.
    m_doc.m_strViewedLogSet = fileName.substr(0, fileName.find('.'));
    m_doc.m_bLogPlayerRunning = 0;
    // The result is signed, and the cast to uint8_t keeps a negative value from being
    // sign-extended in the message.
    if (QObject* view = m_doc.GetFirstView()) ui::PostMessage(view, UM_MACHINE_TYPE_CHANGED, ui::WPARAM(uint8_t(r)), 0);
    m_doc.NotifyCurveListChanged();

    const uint8_t n = viewer->GetChannelCount();
    if (d.m_bPairedChannels) d.m_nSelectedChannel = 0;
    else d.m_nLogChannelCount = n;
    // The viewing state is already set at this point, so leaving needs CloseLogSet and not just a
    // return.
    if (n == 0) {
        Box(kTextNoCurves, "No curve data in log file");
        CloseLogSet();
        return -1;
    }
    // The viewer's count is a byte and may exceed the channel tables, hence the second limit. Both
    // curves are released first, so a channel for which nothing is loaded does not keep an old
    // one.
    for (uint8_t c = 0; c < n && c < CChannelDataBlock::kChannels; ++c) {
        d.m_spDisplayedReference[c].reset();
        d.m_spDisplayedRun[c].reset();
        m_doc.OnLogCommand(LOG_CMD_FIRST, c);
    }
    if (QObject* view = m_doc.GetFirstView()) ui::PostMessage(view, UM_LAYOUT_SCREEN, 2, 0);
    // Damage is reported but does not refuse the set: it stays open and the result is still 0.
    if (const std::vector<std::string> torn = viewer->TornDataFiles(); !torn.empty()) {
        std::string names;
        for (const std::string& name : torn) names += (names.empty() ? "" : ", ") + name;
        const std::string caption = LanguageText(&m_doc.m_Language, kTextInformation, "Information");
        const std::string body = "The log file is damaged: " + names +
                                 " ends inside a record. The curves up to the damage are shown.";
        if (m_fnShowBox) m_fnShowBox(caption, body);
        else m_doc.ShowMessage(caption, body);
    }
    if (!m_doc.IsViewerMode())
        if (QObject* main = m_doc.GetMainWindow()) ui::PostMessage(main, UM_SCREEN_NOTICE, 1162, 2);

    // A running log player replays one kind of unit; a set of another kind closes it.
    if (PlayerMustClose(m_doc.m_nLogPlayerUnitMode, uint8_t(r))) {
        const std::string caption = LanguageText(&m_doc.m_Language, kTextInformation, "Information");
        const std::string body =
            LanguageText(&m_doc.m_Language, kTextPlayerCloses, "Log Player will be closed due to different log type");
        if (m_fnShowBox) m_fnShowBox(caption, body);
        else m_doc.ShowMessage(caption, body);
        if (QObject* view = m_doc.GetFirstView()) ui::PostMessage(view, UM_LOG_PLAYER_COMMAND, 10, 1);
    }
    return 0;
}

void CLogSetViewing::CloseLogSet() {
    // This comes before Reconnect because mode notices are dropped while the field is not zero.
    m_doc.m_ChannelData.m_nLogView = 0;
    m_doc.Reconnect();
    m_doc.m_pLogSetInUse.reset();
    m_doc.m_bLogPlayerRunning = 0;
    m_doc.m_strViewedLogSet.clear();
    m_doc.m_ChannelData.m_strLogSetName.clear();
    // The member is read directly because LogViewer() would create a viewer merely to close it.
    if (CLogViewBase* viewer = m_doc.m_pLogView.get()) viewer->CloseLogSet();
    m_doc.NotifyCurveListChanged();
}

int CLogSetViewing::OnOpenLogFile(const ChooseFn& choose) {
    std::string fileName, folder;
    // A cancelled choice returns 0 just as a shown set does, so the caller cannot tell the two
    // apart by the result.
    if (!choose || !choose(&fileName, &folder) || fileName.empty()) {
        m_doc.Reconnect();
        m_doc.m_ChannelData.m_nLogView = 0;
        m_doc.NotifyCurveListChanged();
        return 0;
    }
    const int r = OpenLogSet(fileName, folder);
    // The notice inside OpenLogSet goes out before the first curves are loaded, so another follows
    // here. After a failure CloseLogSet has already sent one.
    if (r == 0) m_doc.NotifyCurveListChanged();
    return r;
}
