/*
 * Hosts the basic and the advanced sensor page over one shared set of settings and stores that
 * set. LoadFromConfig fills m_Settings from the records, both sub-pages edit it through a pointer,
 * and Save spreads it over the display, capture and unit records, with a message to the host for
 * each part. Switching the sub-page or the channel goes through ConfirmSave first, since either
 * would otherwise carry unsaved edits along. Which channels receive which part depends on the unit
 * type, the apply-to-all switch and the multiple-reference setting.
 */
#include "Strivel/ConfigVZK/SigCapture1.h"

#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigSC.h"

using namespace config;

namespace {
constexpr int kSubPageTop = 50;
// The value LoadCapture gives xAxisMode for a distance capture; the two must stay equal.
constexpr uint8_t kDistanceMode = 12;
}  // namespace

CSigCapture1::CSigCapture1(QWidget* parent, const CLanguageTable* texts) : CDlgConfig(IDD, parent, texts) {
    AddLabel(IDC_HEADING, "SENSOR CONFIGURATION", QRect(10, 2, 300, 25), 20);
    AddLabel(IDC_CHANNEL_LABEL, "", QRect(10, 27, 200, 20));
    AddButton(IDC_NEXT_CHANNEL, "", QRect(290, 2, 60, 45));
    AddCheckButton(IDC_APPLY_ALL, QRect(360, 5, 40, 40));
    AddLabel(IDC_APPLY_ALL_LABEL, "APPLY TO ALL", QRect(405, 15, 120, 20));
    AddButton(IDC_SAVE, "Save", QRect(480, 2, 60, 45));
    ShowItem(IDC_SAVE, false);
    m_pBasic = new CDlgSensorConfigBasic(this, texts);
    m_pAdvanced = new CDlgSensorConfigAdvanced(this, texts);
    m_pBasic->hide();
    m_pAdvanced->hide();
    Messages().On(CDlgSensorConfigBasic::kSwitchSubPage, [this](ui::Message& m) -> ui::LRESULT {
        // The flag is turned first because ShowSubPage picks the page by it. If the user cancels
        // there, it is turned back so that it matches the page still on view.
        m_bBasicShown = m_bBasicShown ? 0 : 1;
        if (!ShowSubPage(int(m.wParam))) m_bBasicShown = m_bBasicShown ? 0 : 1;
        return 0;
    });
}

// Channel whose capture record and voltage byte apply: the current one for types 2, 12 and 20,
// channel 0 for the others. It reads the machine type from m_Settings, so LoadUnit must have run.
int CSigCapture1::UnitChannel() const {
    const uint8_t t = m_Settings.machineType;
    return (t == 2 || t == 12 || t == 20) ? m_nChannel : 0;
}

// Fills m_Settings in a fixed order, unit values first, as UnitChannel depends on the machine
// type. A record that is absent or of another class is skipped and its settings keep their former
// values.
void CSigCapture1::LoadFromConfig() {
    if (!m_pContainer) return;
    m_Settings.LoadUnit(*m_pContainer);
    if (const auto* gui = dynamic_cast<const CObjConfigGUI*>(Record(CObjConfigContainer::kSlotGUI))) m_Settings.LoadDisplay(*gui);
    const int u = UnitChannel();
    const auto* capture = dynamic_cast<const CObjConfigSC*>(Record(CObjConfigContainer::kSlotTime, u));
    // The distance record serves only when there is no time record.
    if (!capture) capture = dynamic_cast<const CObjConfigSC*>(Record(CObjConfigContainer::kSlotDistance, u));
    if (capture) m_Settings.LoadCapture(*capture);
    if (const CObjConfig* unit = UnitSettings()) {
        m_Settings.voltageRangeBits = unit->GetByte(50);
        // One byte for each channel from 70 on: channel 2 of a type 20 unit uses byte 72, while a
        // type without separate channels uses byte 70.
        m_Settings.autoVoltageBits = unit->GetByte(uint8_t(70 + u));
    } else if (capture) {
        m_Settings.voltageRangeBits = capture->GetByte(8);
    }
}

bool CSigCapture1::OnInitDialog() {
    m_Settings.table = LoadAxisUnits(&m_Texts);
    // Turns the unit ids from the display record into full unit entries. An id the table does not
    // know leaves the entry as it was.
    if (const stUnits* u = m_Settings.table.Find(m_Settings.yScaleToUnitId)) m_Settings.yScaleToUnit = *u;
    if (const stUnits* u = m_Settings.table.Find(m_Settings.yDisplayUnitId)) m_Settings.yDisplayUnit = *u;
    if (const stUnits* u = m_Settings.table.Find(m_Settings.xScaleToUnitId)) m_Settings.xScaleToUnit = *u;
    if (const stUnits* u = m_Settings.table.Find(m_Settings.xDisplayUnitId)) m_Settings.xDisplayUnit = *u;
    // The sub-pages get their container, user, channel and log before Create, so these are in
    // place when their dialogs are built.
    for (CDlgConfig* sub : {static_cast<CDlgConfig*>(m_pBasic), static_cast<CDlgConfig*>(m_pAdvanced)}) {
        sub->SetContainer(m_pContainer);
        sub->SetUserBlock(m_pUserBlock);
        if (IsReadOnly()) sub->SetReadOnly();
        sub->SetChannel(m_nChannel);
        sub->SetSecurityLog(m_spChangeLog);
    }
    // Both pages work on the same object, so an edit in one is seen by the other and stored by
    // Save here. It is a member of this page, which is also their parent.
    m_pBasic->SetSettings(&m_Settings);
    m_pAdvanced->SetSettings(&m_Settings);
    m_pBasic->Create();
    m_pAdvanced->Create();
    m_pBasic->setGeometry(0, kSubPageTop, width(), kPageHeight - kSubPageTop);
    m_pAdvanced->setGeometry(0, kSubPageTop, width(), kPageHeight - kSubPageTop);
    ShowSubPage(0);
    if (const auto images = ui::ImageRes::Load()) Item<ui::PictureButton>(IDC_NEXT_CHANNEL)->SetImage(images.get(), kBitmapChannel);
    Refresh();
    if (IsReadOnly()) SetReadOnly();
    const uint8_t t = m_Settings.machineType;
    // Changing channel or applying to all makes sense only with a second channel in use, which its
    // post-analysis record shows. Types 1 and 10 go without these controls in any case.
    if (!(Record(CObjConfigContainer::kSlotPostAnalysis, 1) && t != 1 && t != 10))
        for (int id : {IDC_NEXT_CHANNEL, IDC_APPLY_ALL, IDC_APPLY_ALL_LABEL, IDC_CHANNEL_LABEL}) ShowItem(id, false);
    Label(IDC_HEADING, 1013, "SENSOR CONFIGURATION");
    Label(IDC_APPLY_ALL_LABEL, kTextApplyToAll, "APPLY TO ALL");
    return true;
}

// Covers this page's own controls; the sub-pages are set to read-only in OnInitDialog.
void CSigCapture1::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    EnableItem(IDC_SAVE, false);
    EnableItem(IDC_APPLY_ALL, false);
}

void CSigCapture1::Refresh() {
    SetTitle(IDC_CHANNEL_LABEL);
    const uint8_t t = m_Settings.machineType;
    CDlgConfig* shown = m_bBasicShown ? static_cast<CDlgConfig*>(m_pBasic) : static_cast<CDlgConfig*>(m_pAdvanced);
    if ((t == 2 || t == 20) && m_nChannel < CObjConfigContainer::kChannels) shown->SetChannel(m_nChannel);
    // Only the visible page is redrawn. The hidden one catches up in ShowSubPage, which refreshes
    // it when it appears.
    if (m_bBasicShown) m_pBasic->Refresh();
    else m_pAdvanced->Refresh();
}

// Shows the page that m_bBasicShown selects, so callers set that flag first. It returns false,
// with nothing switched, when the user cancels the save question. The axis, 1 for x and otherwise
// y, matters to the advanced page only.
bool CSigCapture1::ShowSubPage(int axis) {
    if (!ConfirmSave()) return false;
    if (m_bBasicShown) {
        Log("Sensor config basic settings");
        m_pBasic->show();
        m_pBasic->SetChannel(m_nChannel);
        m_pBasic->Refresh();
        m_pAdvanced->hide();
    } else {
        Log(std::string("Sensor config advance settings - ") + (axis == 1 ? "x axis" : "y axis"));
        m_pAdvanced->m_nAxis = axis == 1 ? 1 : 0;
        m_pAdvanced->show();
        m_pAdvanced->SetChannel(m_nChannel);
        m_pAdvanced->Refresh();
        m_pBasic->hide();
    }
    return true;
}

void CSigCapture1::OnCommand(int id) {
    switch (id) {
    case IDC_NEXT_CHANNEL:
        // Asked while m_nChannel is still the edited channel, because Save writes to that one. The
        // settings are loaded after the change, since the records are looked up by the new
        // channel.
        if (!ConfirmSave()) return;
        NextUsedChannel();
        m_pBasic->SetChannel(m_nChannel);
        m_pAdvanced->SetChannel(m_nChannel);
        LoadFromConfig();
        Refresh();
        return;
    case IDC_APPLY_ALL:
        m_nApplyToAll = m_nApplyToAll ? 0 : 1;
        m_bModified = 1;
        SetCheckButton(id, m_nApplyToAll != 0);
        return;
    case IDC_SAVE: Save(); return;
    default: return;
    }
}

// Asks once for this page and both sub-pages, since they share one set of settings. True means the
// caller may go on.
bool CSigCapture1::ConfirmSave() {
    const bool subModified = (m_pBasic->IsModified() && !m_pBasic->IsSaved()) ||
                             (m_pAdvanced->IsModified() && !m_pAdvanced->IsSaved());
    if (!((m_bModified && !m_bSaved) || subModified)) return true;
    const int answer = AskSave();
    if (answer == kAnswerCancel) return false;
    if (answer == kAnswerNo) {
        // The sub-pages edit m_Settings in place, so dropping the changes means reading the
        // records again.
        LoadFromConfig();
        m_bModified = 0;
        for (CDlgConfig* sub : {static_cast<CDlgConfig*>(m_pBasic), static_cast<CDlgConfig*>(m_pAdvanced)}) {
            sub->SetModified(false);
            sub->SetSaved(true);
        }
        Log("Changes not saved");
        return true;
    }
    Save();
    // Takes over the sub-pages' changes as this page's own, so that it still counts as modified
    // after they are marked as saved.
    if (m_pBasic->IsModified() || m_pAdvanced->IsModified()) m_bModified = 1;
    m_pBasic->SetSaved(true);
    m_pAdvanced->SetSaved(true);
    Log("Changes saved");
    return true;
}

// Writes the settings in three steps: display and capture records of the chosen channels, then the
// single capture setup of a type 1 unit, then the values kept in the unit settings. Messages
// follow the writes they announce.
void CSigCapture1::Save() {
    if (!m_pContainer) return;
    const stSensorSettings& s = m_Settings;
    const CObjConfig* unitRecord = UnitSettings();
    // Type 0 here means no unit settings, whereas LoadUnit assumes 1 in that case. Such a unit
    // therefore takes the general path and not the one for type 1.
    const uint8_t t = unitRecord ? unitRecord->GetByte(0) : 0;
    const ui::LPARAM p = m_nApplyToAll ? kAllChannels : ui::LPARAM(m_nChannel);
    const int first = m_nApplyToAll ? 0 : m_nChannel;
    const int last = m_nApplyToAll ? CObjConfigContainer::kChannels - 1 : m_nChannel;
    m_bSaved = 1;
    bool unitsChanged = false;
    for (int k = first; k <= last; ++k) {
        if (auto* gui = dynamic_cast<CObjConfigGUI*>(Record(CObjConfigContainer::kSlotGUI, k))) {
            const stGUIBlock& b = gui->m_Block;
            // The comparison must come before WriteDisplay, which makes the ids equal.
            if (b.byteId11 != s.yDisplayUnitId || b.byteId10 != s.yScaleToUnitId || b.byteId13 != s.xDisplayUnitId ||
                b.byteId12 != s.xScaleToUnitId)
                unitsChanged = true;
            s.WriteDisplay(*gui);
        }
        // Type 1 captures are written after the loop, by a rule of their own.
        if (t == 1) continue;
        // Tells whether the capture type may be changed along with the other values. On type 12
        // only channel 0 gets it, on type 20 each channel written does, and on type 5 none.
        const bool typed = (t >= 10 || (t == 2 && s.xSensorKind == 2)) && (k == 0 || t == 2 || t == 20 || t == 21 || t == 22);
        if (auto* time = dynamic_cast<CObjConfigSC*>(Record(CObjConfigContainer::kSlotTime, k))) {
            s.WriteCapture(*time, typed);
            SendToHost(UM_CONFIG_CHANGED_CAPTURE_A, k);
        } else if (auto* distance = dynamic_cast<CObjConfigSC*>(Record(CObjConfigContainer::kSlotDistance, k))) {
            if ((t == 2 && s.xSensorKind == 2) || k == 0 || t == 20 || t == 21 || t == 22) {
                s.WriteCapture(*distance, true);
                SendToHost(UM_CONFIG_CHANGED_CAPTURE_B, k);
            }
        }
    }
    if (t == 1) {
        const CObjConfig* zero = Record(CObjConfigContainer::kSlotTime, 0);
        if (!zero) zero = Record(CObjConfigContainer::kSlotDistance, 0);
        const auto* zeroCapture = dynamic_cast<const CObjConfigSC*>(zero);
        const int32_t type = zeroCapture ? zeroCapture->MeasureMode() : 0;
        const bool distance = s.xAxisMode == kDistanceMode;
        // The stored type is 1 for time and 2 for distance. A stored 1 with the page set to
        // distance is a change; a missing record gives 0 and never counts as one.
        const bool typeChanges = (type == 1 && distance) || (type == 2 && !distance);
        // With multiple references all channels take the capture values, but only as long as the
        // type stays the same. Otherwise just channel 0 is written.
        const int count = (s.multiReference && !typeChanges) ? CObjConfigContainer::kChannels : 1;
        for (int k = 0; k < count; ++k)
            if (auto* time = dynamic_cast<CObjConfigSC*>(Record(CObjConfigContainer::kSlotTime, k))) {
                s.WriteCapture(*time, true);
                SendToHost(UM_CONFIG_CHANGED_CAPTURE_A, k);
            }
        if (auto* distance = dynamic_cast<CObjConfigSC*>(Record(CObjConfigContainer::kSlotDistance, 0))) {
            s.WriteCapture(*distance, true);
            SendToHost(UM_CONFIG_CHANGED_CAPTURE_B, 0);
        }
    }
    // One message is enough if there are no multiple references and either all channels were
    // written or no unit id changed. In the other cases the remaining channels take over the
    // shared y-axis part, each with its own message. After a unit change on channel 1, for
    // example, channel 0 gets the new y unit but keeps its x scaling.
    if (!s.multiReference && (p == kAllChannels || !unitsChanged)) {
        SendToHost(UM_CONFIG_CHANGED_OPTIONS, p);
    } else {
        for (int c = 0; c < CObjConfigContainer::kChannels; ++c) {
            if (c == m_nChannel) {
                SendToHost(UM_CONFIG_CHANGED_OPTIONS, p);
                continue;
            }
            auto* gui = dynamic_cast<CObjConfigGUI*>(Record(CObjConfigContainer::kSlotGUI, c));
            if (!gui) continue;
            s.WriteDisplayY(*gui);
            SendToHost(UM_CONFIG_CHANGED_OPTIONS, c);
        }
    }
    if (CObjConfig* unit = UnitSettings()) {
        if (t == 1 || t == 10) unit->SetByte(1, s.channelCount);
        // Must use the same byte as LoadFromConfig, so both go through UnitChannel.
        unit->SetByte(uint8_t(70 + UnitChannel()), s.autoVoltageBits);
        unit->SetByte(50, s.voltageRangeBits);
        // Sent once the unit's bytes are set; the channel count for types 1 and 10 follows as a
        // message of its own.
        SendToHost(UM_SEND_CONFIG_ALL, 0);
        if (t == 1 || t == 10) SendToHost(UM_SET_CHANNEL_COUNT, s.channelCount, 0, nullptr);
    }
}
