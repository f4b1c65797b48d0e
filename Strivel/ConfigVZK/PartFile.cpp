/*
 * Edits the option bits of the unit and starts the saving or loading of named sets. OnInitDialog
 * reads the bits from the unit settings into m_nOptions, Toggle and the load list change them
 * there, and only ConfirmSave writes the whole byte back and has it sent. Batch options take
 * another path: their records live in the container, are handed to a dialog of their own and do
 * not mark this page as modified. The signature mode given at construction decides which controls
 * are shown.
 */
#include "Strivel/ConfigVZK/PartFile.h"

#include <QComboBox>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Strivel/ConfigVZK/DlgBatchOptions.h"

using namespace config;

namespace {
constexpr int kUnitOptionsValue = 33;
}  // namespace

CDlgPartFile::CDlgPartFile(QWidget* parent, const CLanguageTable* texts, bool signatureMode)
    : CDlgConfig(IDD, parent, texts), m_bSignatureMode(signatureMode ? 1 : 0) {
    AddLabel(IDC_TITLE, "PART PROFILE OPTIONS", QRect(10, 5, 400, 28), 20);
    AddCheckButton(IDC_CURVES_SAVED, QRect(20, 50, 40, 40));
    AddLabel(IDC_CURVES_SAVED_LABEL, "Learn curve profile saved with part profile", QRect(70, 60, 380, 22));
    AddLabel(IDC_LOAD_LABEL, "Load learn curve:", QRect(20, 110, 170, 22));
    m_pWhenLoaded = new QComboBox;
    m_pWhenLoaded->setFont(ui::MakeFont(18, 400, "MS Shell Dlg"));
    AddControl(IDC_WHEN_LOADED, m_pWhenLoaded, QRect(200, 102, 170, 36));
    AddLabel(IDC_UPDATED_LABEL, "Learn curve profile updated when:", QRect(20, 155, 380, 22));
    const struct {
        int button, label;
        const char* text;
    } rows[] = {{IDC_ON_PART_UPDATE, IDC_ON_PART_UPDATE_LABEL, "Part profile update"},
                {IDC_ON_ATR, IDC_ON_ATR_LABEL, "ATR calculation update"},
                {IDC_ON_RELEARN, IDC_ON_RELEARN_LABEL, "Relearn update"}};
    // Three rows 46 apart, at 180, 226 and 272, each label 10 below the top of its button.
    int y = 180;
    for (const auto& r : rows) {
        AddCheckButton(r.button, QRect(40, y, 40, 40));
        AddLabel(r.label, r.text, QRect(90, y + 10, 300, 22));
        y += 46;
    }
    AddCheckButton(IDC_BATCH, QRect(20, 330, 40, 40));
    AddLabel(IDC_BATCH_LABEL, "Batch Confirmation", QRect(70, 340, 180, 22));
    AddButton(IDC_BATCH_OPTIONS, "Options", QRect(260, 330, 100, 40));
    AddButton(IDC_SAVE_SET, "Save", QRect(20, 385, 100, 60));
    AddButton(IDC_LOAD_SET, "Load", QRect(140, 385, 100, 60));
    connect(m_pWhenLoaded, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        // The two load bits are not to be set together, so a choice clears one and sets the other,
        // or clears both. With 69 (batch 64, always 4, curves saved 1), choosing Prompt gives 67:
        // 4 goes, 2 comes, the rest stays.
        switch (m_pWhenLoaded->itemData(index).toInt()) {
        case 0: m_nOptions &= uint8_t(~(kLoadPrompt | kLoadAlways)); break;
        case 1: m_nOptions = uint8_t((m_nOptions & ~kLoadAlways) | kLoadPrompt); break;
        default: m_nOptions = uint8_t((m_nOptions & ~kLoadPrompt) | kLoadAlways); break;
        }
        m_bModified = 1;
        m_bSaved = 0;
        Log("Changed when learn curve loaded");
    });
}

bool CDlgPartFile::OnInitDialog() {
    if (m_bSignatureMode) {
        ShowItem(IDC_LOAD_SET, false);
        // With Load hidden, Save moves from the left edge towards the middle.
        if (QWidget* save = GetDlgItem(IDC_SAVE_SET)) save->move(227, 375);
    } else {
        for (int id : {IDC_CURVES_SAVED, IDC_ON_PART_UPDATE, IDC_ON_ATR, IDC_ON_RELEARN, IDC_WHEN_LOADED,
                       IDC_CURVES_SAVED_LABEL, IDC_UPDATED_LABEL, IDC_LOAD_LABEL, IDC_ON_PART_UPDATE_LABEL,
                       IDC_ON_ATR_LABEL, IDC_ON_RELEARN_LABEL})
            ShowItem(id, false);
    }
    // If the images cannot be loaded, the buttons keep the texts given in the constructor.
    if (const auto images = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(IDC_SAVE_SET)->SetImage(images.get(), kBitmapSaveSet);
        if (!m_bSignatureMode) Item<ui::PictureButton>(IDC_LOAD_SET)->SetImage(images.get(), kBitmapLoadSet);
    }
    if (m_bSignatureMode) {
        Label(IDC_TITLE, 1224, "PART PROFILE OPTIONS");
        Label(IDC_CURVES_SAVED_LABEL, 1225, "Learn curve profile saved with part profile");
        Label(IDC_LOAD_LABEL, 1226, "Load learn curve:");
        Label(IDC_UPDATED_LABEL, 1227, "Learn curve profile updated when:");
        Label(IDC_ON_PART_UPDATE_LABEL, 1228, "Part profile update");
        Label(IDC_ON_ATR_LABEL, 1229, "ATR calculation update");
        Label(IDC_ON_RELEARN_LABEL, 1230, "Relearn update");
    } else {
        Label(IDC_TITLE, 1183, "IO SETTINGS");
    }
    // Without unit settings there is nothing to hold the options: they are
    // shown off and cannot be changed.
    const CObjConfig* unit = UnitSettings();
    // Machine mode reads the whole byte too, so the learn curve bits it does not show are written
    // back unchanged by ConfirmSave.
    m_nOptions = unit ? unit->GetByte(kUnitOptionsValue) : 0;
    if (!unit)
        for (int id : {IDC_CURVES_SAVED, IDC_ON_PART_UPDATE, IDC_ON_ATR, IDC_ON_RELEARN, IDC_WHEN_LOADED, IDC_BATCH})
            EnableItem(id, false);
    if (m_bSignatureMode) {
        const QSignalBlocker quiet(m_pWhenLoaded);
        m_pWhenLoaded->addItem(LanguageText(kTextDisabled, "Disabled"), 0);
        m_pWhenLoaded->addItem(LanguageText(1231, "Prompt"), 1);
        m_pWhenLoaded->addItem(LanguageText(1232, "Always"), 2);
        // Prompt wins if both load bits are stored; the stored bits themselves stay until the user
        // picks an entry.
        m_pWhenLoaded->setCurrentIndex((m_nOptions & kLoadPrompt) ? 1 : (m_nOptions & kLoadAlways) ? 2 : 0);
        SetCheckButton(IDC_CURVES_SAVED, m_nOptions & kCurvesSaved);
        SetCheckButton(IDC_ON_PART_UPDATE, m_nOptions & kOnPartUpdate);
        SetCheckButton(IDC_ON_ATR, m_nOptions & kOnAtr);
        SetCheckButton(IDC_ON_RELEARN, m_nOptions & kOnRelearn);
    }
    SetCheckButton(IDC_BATCH, m_nOptions & kBatch);
    if (IsReadOnly()) SetReadOnly();
    return true;
}

void CDlgPartFile::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int id : {IDC_CURVES_SAVED, IDC_ON_PART_UPDATE, IDC_ON_ATR, IDC_ON_RELEARN, IDC_WHEN_LOADED, IDC_BATCH,
                   IDC_BATCH_OPTIONS, IDC_SAVE_SET, IDC_LOAD_SET})
        EnableItem(id, false);
}

// Flips the bit first and then sets the mark from the result, so the button shows what m_nOptions
// holds. A null log text means that no line is logged.
void CDlgPartFile::Toggle(int id, uint8_t bit, const char* log) {
    m_nOptions ^= bit;
    SetCheckButton(id, m_nOptions & bit);
    m_bModified = 1;
    m_bSaved = 0;
    if (log) Log(log);
}

void CDlgPartFile::OnBatchOptions() {
    if (!m_pContainer) return;
    // A unit that never had batch options gets new records (nothing in use)
    // for the channels of its machine; they stay only when OK keeps them.
    const CObjConfig* unit = m_pContainer->m_spConfigDevice.get();
    // A second record is made only if value 255 of the unit is at least 2; without unit settings
    // one channel is assumed.
    const int channels = unit && unit->GetByte(255) >= 2 ? 2 : 1;
    bool made[2] = {};
    for (int c = 0; c < channels; ++c) {
        // A reference to the container's own slot, so assigning to it stores the new record there,
        // where the dialog is given it from. The made flag remembers it for the cancel path.
        ObjConfigPtr& record = m_pContainer->m_spPartProfileOptions[size_t(c)];
        if (record) continue;
        auto fresh = std::make_shared<CObjConfigPartProfileOptions>();
        fresh->m_nIndex = c;
        record = fresh;
        made[c] = true;
    }
    CDlgBatchOptions dialog(this, &m_Texts);
    dialog.SetChannelRecord(m_pContainer->m_spPartProfileOptions[0], 0);
    // For a one-channel unit this record may be null.
    dialog.SetChannelRecord(m_pContainer->m_spPartProfileOptions[1], 1);
    // On cancel only the records made above are taken out again; those that were there before stay
    // in the container.
    if (dialog.DoModal() != ui::IDOK) {
        for (int c = 0; c < 2; ++c)
            if (made[c]) m_pContainer->m_spPartProfileOptions[size_t(c)].reset();
        return;
    }
    // After OK the host is told about each channel that has a record, whether or not the record is
    // new.
    for (int c = 0; c < 2; ++c)
        if (m_pContainer->m_spPartProfileOptions[size_t(c)]) SendToHost(UM_RELOAD_CURVE_DISPLAYS, c);
}

void CDlgPartFile::OnCommand(int id) {
    switch (id) {
    case IDC_CURVES_SAVED: return Toggle(id, kCurvesSaved, "Changed learn curves saved");
    case IDC_ON_PART_UPDATE: return Toggle(id, kOnPartUpdate, "Changed learn curve updated on part profile update");
    case IDC_ON_ATR: return Toggle(id, kOnAtr, "Changed learn curve updated on ATR recalculation");
    case IDC_ON_RELEARN: return Toggle(id, kOnRelearn, "Changed learn curve updated on relearn");
    case IDC_BATCH: return Toggle(id, kBatch, nullptr);
    // The message carries the options as they stand on the page, including changes that
    // ConfirmSave has not yet stored.
    case IDC_SAVE_SET:
        // The window runs the save after this handler; the line is written
        // there once the named set was sent.
        if (QObject* window = parent()) ui::PostMessage(window, UM_CFG_SAVE_SET, m_nOptions, 0);
        return;
    case IDC_LOAD_SET: SendToHost(UM_REQUEST_IO_LIST_FOR_FILE, 1, 0, nullptr); return;
    case IDC_BATCH_OPTIONS: return OnBatchOptions();
    default: return;
    }
}

// Asks only if there are unsaved changes. No returns true as well, with the unit settings left as
// they were; an answer other than Yes and No returns false.
bool CDlgPartFile::ConfirmSave() {
    if (!m_bModified || m_bSaved) return true;
    if (const int answer = AskSaveDroppingOnNo(); answer != kAnswerYes) return answer == kAnswerNo;
    if (CObjConfig* unit = UnitSettings()) {
        unit->SetByte(kUnitOptionsValue, m_nOptions);
        SendToHost(UM_SEND_CONFIG_ALL, 0);
    }
    m_bModified = 0;
    m_bSaved = 1;
    Log("Changes saved");
    return true;
}
