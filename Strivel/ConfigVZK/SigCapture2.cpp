/*
 * Moves stroke-capture settings between a channel's records and two embedded sub-pages, one of
 * which is visible at a time. Loading copies the records into the sub-pages' members and picks the
 * mode; Refresh then shows the sub-page for that mode, so it has to follow each load. Edits stay
 * in the members until Save writes them back and messages the host. ConfirmSave comes before a
 * channel switch, because the next load overwrites the members. Changing the mode saves at once,
 * writes the settings file and then opens the restart dialog.
 */
#include "Strivel/ConfigVZK/SigCapture2.h"

#include "Platform/Trace.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Strivel/ConfigVZK/CaptureTypeFile.h"
#include "Strivel/ConfigVZK/RestartingDialog.h"

using namespace config;

namespace {

// Both sub-pages start at this origin and take the rest of the page to the right and below. The
// top offset clears the heading rows, whose lowest control ends at y = 48.
constexpr int kSubPageLeft = 15;
constexpr int kSubPageTop = 50;
constexpr int kHeadingFont = 20;

}  // namespace

CSigCapture2::CSigCapture2(QWidget* parent, const CLanguageTable* texts)
    : CDlgConfig(IDD, parent, texts), m_Time(this, texts), m_Distance(this, texts) {
    AddLabel(IDC_HEADING, "SIGNATURE CAPTURE", QRect(10, 2, 260, 25), kHeadingFont);
    AddLabel(IDC_CHANNEL_LABEL, "", QRect(10, 26, 200, 22), kHeadingFont);
    AddButton(IDC_CHANNEL, "", QRect(290, 2, 60, 45));
    AddCheckButton(IDC_APPLY_ALL, QRect(360, 5, 40, 40));
    AddLabel(IDC_APPLY_ALL_LABEL, "APPLY TO ALL", QRect(405, 15, 120, 20));
    AddButton(IDC_SAVE, "Save", QRect(480, 400, 80, 45));
    // These eight controls get a one-pixel rectangle and no layout of their own: OnInitDialog
    // hides the Time and Distance ones, Refresh the Auto and Ext. ones. Their check and enable
    // states are still kept in step with the mode.
    AddCheckButton(IDC_TIME, QRect(0, 0, 1, 1));
    AddLabel(IDC_TIME_LABEL, "TIME", QRect(0, 0, 1, 1));
    AddCheckButton(IDC_DISTANCE, QRect(0, 0, 1, 1));
    AddLabel(IDC_DISTANCE_LABEL, "DISTANCE", QRect(0, 0, 1, 1));
    AddCheckButton(IDC_AUTO, QRect(0, 0, 1, 1));
    AddLabel(IDC_AUTO_LABEL, "Auto", QRect(0, 0, 1, 1));
    AddCheckButton(IDC_EXT, QRect(0, 0, 1, 1));
    AddLabel(IDC_EXT_LABEL, "Ext.", QRect(0, 0, 1, 1));
    ShowItem(IDC_SAVE, false);
}

bool CSigCapture2::OnInitDialog() {
    // The sub-pages work on the same container, user block, change log and channel as this page,
    // so these are handed over before Create. Both start hidden; Refresh decides which one
    // appears.
    for (CDlgConfig* sub : {static_cast<CDlgConfig*>(&m_Time), static_cast<CDlgConfig*>(&m_Distance)}) {
        sub->SetContainer(m_pContainer);
        sub->TakeContainerCopy(m_ContainerCopy);
        sub->SetUserBlock(m_pUserBlock);
        sub->SetSecurityLog(m_spChangeLog);
        sub->SetChannel(m_nChannel);
        sub->setGeometry(kSubPageLeft, kSubPageTop, width() - kSubPageLeft, height() - kSubPageTop);
        sub->Create();
        sub->hide();
        if (IsReadOnly()) sub->SetReadOnly();
    }
    // The load sets m_nTimeMode, which Refresh reads to choose the sub-page, so the two calls
    // can't be swapped.
    LoadFromConfig();
    Refresh();
    // This comes after Refresh, which leaves Ext. untouched in time mode and so would not disable
    // it for a read-only user.
    if (IsReadOnly())
        for (int id : {IDC_SAVE, IDC_APPLY_ALL, IDC_AUTO, IDC_EXT}) EnableItem(id, false);
    for (int id : {IDC_TIME, IDC_DISTANCE, IDC_TIME_LABEL, IDC_DISTANCE_LABEL}) ShowItem(id, false);
    if (SingleChannel())
        for (int id : {IDC_CHANNEL, IDC_APPLY_ALL, IDC_APPLY_ALL_LABEL, IDC_CHANNEL_LABEL}) ShowItem(id, false);
    if (const auto images = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(IDC_CHANNEL)->SetImage(images.get(), kBitmapChannel);
        Item<ui::PictureButton>(IDC_SAVE)->SetImage(images.get(), 368);
    }
    Label(IDC_HEADING, 1073, "SIGNATURE CAPTURE");
    Label(IDC_APPLY_ALL_LABEL, kTextApplyToAll, "APPLY TO ALL");
    return true;
}

// Gives the index used for the per-channel byte at 70 + u in the unit settings. On type 12,
// channel 1 uses byte 71; on a type not listed here, each channel shares byte 70.
int CSigCapture2::UnitChannel() const {
    const uint8_t type = MachineType();
    return (type == 2 || type == 12 || type == 20) ? m_nChannel : 0;
}

// A time record decides the mode if there is one; a distance record alone means distance mode.
// With neither, the mode and the members stay as they were.
void CSigCapture2::LoadFromConfig() {
    const auto* time = dynamic_cast<const CObjConfigSCTime*>(Record(CObjConfigContainer::kSlotTime));
    const auto* distance = dynamic_cast<const CObjConfigSCDistance*>(Record(CObjConfigContainer::kSlotDistance));
    if (time) {
        const stCaptureTimeBlock& b = time->m_Block;
        m_Time.m_nTriggerLevel = b.triggerLevel;
        m_Time.m_nFilter = b.filter;
        m_Time.m_nPreTrigger = b.preTrigger;
        m_Time.m_nDuration = b.duration;
        m_Time.m_nAlignmentType = b.alignmentType;
        m_Time.m_nAlignmentLevel = b.alignmentLevel;
        m_Time.m_nSpare[0] = b.spare[0];
        m_Time.m_nSpare[1] = b.spare[1];
        m_Time.m_nVertical = b.verticalAlignment;
        m_nTriggerAuto = 1;
        m_nTimeMode = b.common.measureMode == 1 ? 1 : 0;
    } else if (distance) {
        m_nTimeMode = 0;
    }
    if (distance) {
        const stCaptureDistanceBlock& b = distance->m_Block;
        // The sub-page holds these as scaled integers, and Save divides by the same factors: a
        // start of 12.5 becomes 125, a resolution of 0.5 becomes 500. The cast cuts off finer
        // digits. A factor changed here must be changed in Save too.
        m_Distance.m_nCaptureStart = int32_t(b.captureStart * 10);
        m_Distance.m_nCaptureStop = int32_t(b.captureStop * 10);
        m_Distance.m_nResolution = int32_t(b.resolution * 1000);
        m_Distance.m_nEndPercent = int32_t(b.endPercent * 10);
        // The record stores the opposite flag, so it is inverted here and again in Save.
        m_Distance.m_nAutoScaling = b.manualScaling == 0 ? 1 : 0;
        m_Distance.m_nOffset = b.offset;
        m_Distance.m_nRotary = b.rotary;
        m_Distance.m_nCurveCaptureByHand = b.curveCaptureByHand;
        m_Distance.m_nDecisionTimer = b.decisionTimer;
    }
    // The auto voltage bits live in the unit settings rather than in the capture record, and are
    // read only if the time record for that index exists.
    const int u = UnitChannel();
    if (UnitSettings() && Record(CObjConfigContainer::kSlotTime, u))
        m_Time.m_nAutoVoltageBits = UnitSettings()->GetByte(uint8_t(70 + u));
}

// Auto and Ext. are one flag shown as two exclusive check buttons. Trigger level and filter can be
// edited only with Auto; the read-only test keeps this from enabling them again for a locked page.
void CSigCapture2::ApplyTrigger() {
    SetCheckButton(IDC_AUTO, m_nTriggerAuto != 0);
    SetCheckButton(IDC_EXT, m_nTriggerAuto == 0);
    if (!IsReadOnly())
        for (int id : {CSigCapTime::IDC_TRIGGER, CSigCapTime::IDC_FILTER}) m_Time.EnableItem(id, m_nTriggerAuto != 0);
}

void CSigCapture2::Refresh() {
    SetTitle(IDC_CHANNEL_LABEL);
    for (int id : {IDC_AUTO, IDC_EXT, IDC_AUTO_LABEL, IDC_EXT_LABEL}) ShowItem(id, false);
    m_Time.SetChannel(m_nChannel);
    m_Distance.SetChannel(m_nChannel);
    if (m_nTimeMode) {
        m_Distance.hide();
        m_Time.show();
        EnableItem(IDC_AUTO, !IsReadOnly());
        SetCheckButton(IDC_TIME, true);
        SetCheckButton(IDC_DISTANCE, false);
        // Remembers which sub-page is visible, so that apply-to-all in OnCommand marks the right
        // one as changed.
        m_nDistanceShown = 0;
        m_Time.Refresh();
        ApplyTrigger();
    } else {
        m_Time.hide();
        m_Distance.show();
        EnableItem(IDC_AUTO, false);
        EnableItem(IDC_EXT, false);
        SetCheckButton(IDC_TIME, false);
        SetCheckButton(IDC_DISTANCE, true);
        m_nDistanceShown = 1;
        m_Distance.Refresh();
    }
}

// Returns false only on Cancel, which tells the caller to stay where it is. Just the sub-pages'
// flags count as pending work; this page's own m_bModified is not consulted.
bool CSigCapture2::ConfirmSave() {
    const bool pending = (m_Time.IsModified() && !m_Time.IsSaved()) || (m_Distance.IsModified() && !m_Distance.IsSaved());
    if (!pending) return true;
    const int answer = AskSave();
    if (answer == kAnswerCancel) return false;
    if (answer == kAnswerNo) {
        m_bModified = 0;
        // Both sub-pages are marked as settled so the question isn't asked again for the same
        // edits. Their members still hold the rejected values until the next load replaces them.
        for (CDlgConfig* sub : {static_cast<CDlgConfig*>(&m_Time), static_cast<CDlgConfig*>(&m_Distance)}) {
            sub->SetModified(false);
            sub->SetSaved(true);
        }
        Log("Changes not saved");
        return true;
    }
    Save();
    m_Time.SetSaved(true);
    m_Distance.SetSaved(true);
    m_bModified = 1;
    Log("Changes saved");
    return true;
}

void CSigCapture2::Save() {
    m_bSaved = 1;
    const int first = m_nApplyToAll ? 0 : m_nChannel;
    const int last = m_nApplyToAll ? CObjConfigContainer::kChannels - 1 : m_nChannel;
    const ui::LPARAM range = m_nApplyToAll ? kAllChannels : ui::LPARAM(m_nChannel);
    for (int c = first; c <= last; ++c) {
        auto* time = dynamic_cast<CObjConfigSCTime*>(Record(CObjConfigContainer::kSlotTime, c));
        // A channel without a time record is skipped, so apply-to-all also works when only some
        // channels have one.
        if (!time) continue;
        stCaptureTimeBlock& b = time->m_Block;
        b.triggerLevel = m_Time.m_nTriggerLevel;
        b.filter = m_Time.m_nFilter;
        b.preTrigger = m_Time.m_nPreTrigger;
        b.duration = m_Time.m_nDuration;
        b.alignmentType = m_Time.m_nAlignmentType;
        b.alignmentLevel = m_Time.m_nAlignmentLevel;
        b.spare[0] = m_Time.m_nSpare[0];
        b.spare[1] = m_Time.m_nSpare[1];
        b.verticalAlignment = uint8_t(m_Time.m_nVertical);
        // LoadFromConfig takes 1 as time mode and other values as distance mode, so these two
        // values survive a reload.
        b.common.measureMode = m_nTimeMode ? 1 : 2;
        // Has to run after the fields above are set and before the host is told, or the host would
        // hear of a record with old sample counts.
        time->ReservedHook();  // the sample counts of pre-trigger and duration follow
        SendToHost(UM_CONFIG_CHANGED_CAPTURE_A, c);
    }
    if (auto* distance = dynamic_cast<CObjConfigSCDistance*>(Record(CObjConfigContainer::kSlotDistance))) {
        stCaptureDistanceBlock& b = distance->m_Block;
        b.manualScaling = m_Distance.m_nAutoScaling == 0 ? 1 : 0;
        b.captureStart = m_Distance.m_nCaptureStart / 10.0;
        b.captureStop = m_Distance.m_nCaptureStop / 10.0;
        b.resolution = m_Distance.m_nResolution / 1000.0;
        b.endPercent = m_Distance.m_nEndPercent / 10.0;
        b.offset = m_Distance.m_nOffset;
        b.rotary = uint8_t(m_Distance.m_nRotary);
        b.curveCaptureByHand = m_Distance.m_nCurveCaptureByHand;
        b.decisionTimer = m_Distance.m_nDecisionTimer;
        SendToHost(UM_CONFIG_CHANGED_CAPTURE_B, range);
    }
    // The display record's scaling is not edited here; the host still hears of it.
    if (Record(CObjConfigContainer::kSlotGUI)) SendToHost(UM_CONFIG_CHANGED_OPTIONS, range);
    const int u = UnitChannel();
    // The byte is compared first, so the whole configuration is sent only when the bits really
    // changed.
    if (CObjConfig* unit = UnitSettings(); unit && Record(CObjConfigContainer::kSlotTime, u) &&
                                          unit->GetByte(uint8_t(70 + u)) != m_Time.m_nAutoVoltageBits) {
        unit->SetByte(uint8_t(70 + u), m_Time.m_nAutoVoltageBits);
        SendToHost(UM_SEND_CONFIG_ALL, 0);
    }
}

// Returns true if the file now holds the value, which includes a file that had to be created. On
// failure the detailed reason goes to the trace and the user sees a short message.
bool CSigCapture2::WriteCaptureTypeFile(int32_t value) {
    const std::filesystem::path path = ServerSettingsPath(m_bPageFlag != 0);
    std::string error;
    const CaptureTypeWrite result = WriteCaptureType(path, value, &error);
    switch (result) {
    case CaptureTypeWrite::Saved: return true;
    case CaptureTypeWrite::Created:
        ShowBigMessage("Strivel", "Could not find 'StrivelServer.svs'; recreating it.", kButtonsOk);
        return true;
    case CaptureTypeWrite::Unreadable:
    case CaptureTypeWrite::SaveFailed:
        platform::DebugTrace("StrivelServer.svs: " + error);
        ShowBigMessage("Strivel", "Could not save 'StrivelServer.svs'.", kButtonsOk);
        return false;
    }
    return false;
}

// No and Cancel both leave everything unchanged. The mode is set before Save so that the time
// records get the new measure mode. If the file write then fails, the records stay saved but no
// restart dialog opens.
void CSigCapture2::ChangeCaptureType(bool time) {
    const int answer = ShowBigMessage(LanguageText(kTextSaveCaption, "Save"),
                                      LanguageText(1125, "This change requires a restart. Would you like to continue?"),
                                      kButtonsYesNoCancel);
    if (answer != kAnswerYes) return;
    m_bModified = 1;
    m_nTimeMode = time ? 1 : 0;
    Save();
    m_Time.SetSaved(true);
    m_Distance.SetSaved(true);
    // The restart is asked for only when the logic will find the new type.
    if (!WriteCaptureTypeFile(time ? 1 : 2)) return;
    CRestartingDialog notice(this, m_pSystemControl);
    notice.m_pLanguage = &m_Texts;
    notice.DoModal();
}

void CSigCapture2::OnCommand(int id) {
    switch (id) {
    case IDC_CHANNEL:
        // Confirming comes first, while the members and m_nChannel still belong to the old
        // channel; after Cancel nothing moves.
        if (!ConfirmSave()) return;
        NextUsedChannel();
        LoadFromConfig();
        Refresh();
        return;
    case IDC_APPLY_ALL:
        m_nApplyToAll = m_nApplyToAll ? 0 : 1;
        // The toggle changes what Save would write, so the visible sub-page is marked unsaved;
        // ConfirmSave would otherwise not ask.
        if (m_nDistanceShown) {
            m_Distance.SetModified(true);
            m_Distance.SetSaved(false);
        } else {
            m_Time.SetModified(true);
            m_Time.SetSaved(false);
        }
        SetCheckButton(IDC_APPLY_ALL, m_nApplyToAll != 0);
        return;
    case IDC_SAVE: Save(); return;
    case IDC_TIME: ChangeCaptureType(true); return;
    case IDC_DISTANCE: ChangeCaptureType(false); return;
    case IDC_AUTO:
        m_nTriggerAuto = 1;
        ApplyTrigger();
        m_bModified = 1;
        return;
    case IDC_EXT: {
        const auto* inputs = m_pContainer ? dynamic_cast<const CObjConfigMachineInputs*>(m_pContainer->m_spMachineInputs.get())
                                          : nullptr;
        bool any = false;
        // An external trigger needs at least one of the four machine inputs to have a function
        // above 0: 0, 0, 3, 0 is enough. Without a container or an inputs record, the choice is
        // refused as if all were disabled.
        for (int k = 0; inputs && k < 4; ++k) any = any || inputs->Function(k) > 0;
        if (!any) {
            ShowBigMessage("Strivel",
                           LanguageText(1126, "All inputs are currently disabled. Please go to the Monitor Inputs "
                                              "screen from the Main Setup menu."),
                           kButtonsOk);
            return;
        }
        m_nTriggerAuto = 0;
        ApplyTrigger();
        m_bModified = 1;
        return;
    }
    default: return;
    }
}
