/*
 * Keeps one channel's post-analysis body in three copies: one in the page and one in each of its
 * two child dialogs, only one of which is visible at a time. The page's OnInitDialog sets up and
 * creates the children, then LoadFromConfig hands the same body to all three. Editing changes only
 * the child's own copy and its modified and saved flags. ADVANCE and BASIC post kToggleSubPage to
 * the page, which swaps the children and refreshes the one now shown. Save merges the two child
 * copies by field ownership, writes the result and gives it back to both, so they start equal
 * again.
 */
#include "Strivel/ConfigVZK/KRMSignatureAnalysis.h"

#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/ConfigVZK/DlgSigma.h"

using namespace config;

namespace {

constexpr int kValueFont = 20;
// The channel button, the lowest header control, ends at y = 47 (2 + 45), so the sub-pages start
// just below the header.
constexpr int kSubPageTop = 50;
// Curve-mismatch controls, enabled only while curve mismatch is on.
constexpr int kMismatchControls[] = {1385, 1386, 1387, 1557, 1558, 1559, 6020, 6021, 6022, 6030, 6031, 6032};

// Inclusive limits in the units the user types, not in stored tenths.
struct Range {
    double minimum, maximum;
};

}  // namespace

// ---- basic sub-page ----

CDlgKRMSignatureAnalysisBasic::CDlgKRMSignatureAnalysisBasic(QWidget* parent, const CLanguageTable* texts)
    : CDlgConfig(IDD, parent, texts) {
    // Each entry pairs a label with its value button, so both take the same y. Rows are 55 apart:
    // 10, 65, 120, 175 and 230, which puts ADVANCE level with VR4.
    const struct {
        int label, button;
        const char* text;
    } rows[] = {{IDC_CDA_L_LABEL, IDC_CDA_L, "CDA-L"}, {IDC_VR1_LABEL, IDC_VR1, "VR1"}, {IDC_VR2_LABEL, IDC_VR2, "VR2"},
                {IDC_VR3_LABEL, IDC_VR3, "VR3"},       {IDC_VR4_LABEL, IDC_VR4, "VR4"}};
    int y = 10;
    for (const auto& r : rows) {
        AddLabel(r.label, r.text, QRect(20, y + 8, 120, 30));
        AddButton(r.button, "", QRect(150, y, 150, 45), kValueFont);
        y += 55;
    }
    AddButton(IDC_SIGMA, "Sigma", QRect(340, 10, 150, 45));
    AddButton(IDC_ADVANCE, "ADVANCE", QRect(340, 230, 150, 45));
    // The user block is set only after construction, so ADVANCE stays hidden until Refresh or
    // SetReadOnly can check the rights.
    ShowItem(IDC_ADVANCE, false);
}

// The page calls Create before LoadFromConfig, so the values that count are shown by the later
// Refresh in ShowSubPage.
bool CDlgKRMSignatureAnalysisBasic::OnInitDialog() {
    Refresh();
    return true;
}

// Either of the two flags is enough, and no user block means no rights. Callers rely on the null
// check here: they read m_pUserBlock->fromDrive only after this has returned true.
bool CDlgKRMSignatureAnalysisBasic::UserHasRights() const {
    return m_pUserBlock && (m_pUserBlock->record.bytes[stUserRecord::kMostRights] ||
                            m_pUserBlock->record.bytes[stUserRecord::kAllRights]);
}

// The body itself decides the number format. A stored 965 is shown as "96.5%" for a VR field in
// tenths, while in whole-number mode a stored 96 is shown as "96". CDA-L never carries a percent
// sign.
void CDlgKRMSignatureAnalysisBasic::Refresh() {
    const int vr[] = {IDC_VR1, IDC_VR2, IDC_VR3, IDC_VR4};
    if (WholeNumbers()) {
        SetDlgItemText(IDC_CDA_L, QString::asprintf("%d", U16(m_Body, body::kCdaL)));
        for (int i = 0; i < 4; ++i) SetDlgItemText(vr[i], QString::asprintf("%d", U16(m_Body, body::kVR[i])));
    } else {
        SetDlgItemText(IDC_CDA_L, QString::asprintf("%.1f", U16(m_Body, body::kCdaL) / 10.0));
        for (int i = 0; i < 4; ++i) SetDlgItemText(vr[i], QString::asprintf("%.1f%s", U16(m_Body, body::kVR[i]) / 10.0, "%"));
    }
    // SetReadOnly has already disabled VR4; enabling it here by rights alone would undo that.
    if (!IsReadOnly()) EnableItem(IDC_VR4, UserHasRights());
    ShowItem(IDC_ADVANCE, UserHasRights() && m_pUserBlock->fromDrive);
}

void CDlgKRMSignatureAnalysisBasic::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int id : {IDC_CDA_L, IDC_VR1, IDC_VR2, IDC_VR3, IDC_VR4}) EnableItem(id, false);
    // Set again after the base call, because the visibility of ADVANCE depends on the user and not
    // on the read-only state.
    ShowItem(IDC_ADVANCE, UserHasRights() && m_pUserBlock->fromDrive);
}

// Ignores the limits passed in, which Edit gives as 0 and 0, and works them out from the control,
// the number format and the machine type. Controls without a rule are accepted.
bool CDlgKRMSignatureAnalysisBasic::CheckRange(int id, double* value, uint8_t, double, double) {
    const double v = *value;
    Range r{0, 0};
    if (id == IDC_CDA_L) {
        const CObjConfig* unit = UnitSettings();
        if (unit && unit->GetByte(15) == 1 && v == 0) return true;  // no analysis: 0 switches CDA-L off
        // Without unit settings the upper limit is 600. The larger limit of 6500 becomes 65000 in
        // tenths, which still fits a 16-bit field.
        r = {1, unit && unit->TestBits(1, 2) ? 6500.0 : 600.0};
    } else if (id == IDC_VR1 || id == IDC_VR2 || id == IDC_VR3 || id == IDC_VR4) {
        // The order of the tests matters: whole numbers win over the machine type, and the
        // separate limits for VR1 to VR4 apply only in tenths mode on types below 10.
        if (WholeNumbers()) {
            r = {1, 100};
        } else if (MachineType() >= 10) {
            r = {0, 98};
        } else if (id == IDC_VR1) {
            r = {1, 96};
        } else if (id == IDC_VR2) {
            r = {2, 97};
        } else if (id == IDC_VR3) {
            // A distance record for the channel lowers the upper limit of VR3 from 98 to 90.
            r = {3, Record(CObjConfigContainer::kSlotDistance) ? 90.0 : 98.0};
        } else {
            r = {20, 98};
        }
    } else {
        return true;
    }
    if (v < r.minimum || v > r.maximum) return RefuseRange(r.minimum, r.maximum);
    return true;
}

// Asks for a number and stores it at the given offset of this sub-page's copy only; the channel's
// record changes when the page saves.
void CDlgKRMSignatureAnalysisBasic::Edit(int id, int offset, const char* log) {
    double v = 0;
    const bool whole = WholeNumbers();
    const QString unit = (whole || id == IDC_CDA_L) ? QString() : QString("%");
    if (EditValue(id, &v, unit, 1, 4, 0, 0)) {
        // In tenths mode 12.5 is stored as 125. In whole mode the fraction is cut off, so 12.7 is
        // stored as 12, and the button text is then set from the stored number.
        SetU16(m_Body, offset, uint32_t(whole ? int32_t(v) : Tenths(v)));
        if (whole) SetDlgItemText(id, QString::asprintf("%d", U16(m_Body, offset)));
    }
    // Pressing the button counts as a change, also when the pad was cancelled.
    m_bModified = 1;
    m_bSaved = 0;
    Log(log);
}

void CDlgKRMSignatureAnalysisBasic::OnCommand(int id) {
    switch (id) {
    case IDC_CDA_L: return Edit(id, body::kCdaL, "Changed CDA-L");
    case IDC_VR1: return Edit(id, body::kVR[0], "Changed VR1");
    case IDC_VR2: return Edit(id, body::kVR[1], "Changed VR2");
    case IDC_VR3: return Edit(id, body::kVR[2], "Changed VR3");
    case IDC_VR4: return Edit(id, body::kVR[3], "Changed VR4");
    case IDC_SIGMA: {
        // The dialog gets a pointer to m_Body and edits it in place, so there is nothing to copy
        // back afterwards. Container, log and read-only state must be set before DoModal.
        CDlgSigma sigma(this, &m_Texts, &m_Body);
        sigma.SetContainer(m_pContainer);
        sigma.SetSecurityLog(m_spChangeLog);
        if (IsReadOnly()) sigma.SetReadOnly();
        // After Cancel the dialog has restored its fields, so the flags are set only for OK with a
        // real change.
        if (sigma.DoModal() == ui::IDOK && sigma.IsModified()) {
            m_bModified = 1;
            m_bSaved = 0;
        }
        Log("Sigma settings");
        return;
    }
    // The page controls which sub-page is visible, so the button asks the parent to switch instead
    // of hiding this dialog itself.
    case IDC_ADVANCE: ui::PostMessage(parentWidget(), CDlgKRMSignatureAnalysis::kToggleSubPage); return;
    default: return;
    }
}

// ---- advanced sub-page ----

CDlgKRMSignatureAnalysisAdvanced::CDlgKRMSignatureAnalysisAdvanced(QWidget* parent, const CLanguageTable* texts)
    : CDlgConfig(IDD, parent, texts) {
    const int columns[] = {130, 230, 330};
    for (int i = 0; i < 3; ++i) AddLabel(-1, QString("R%1").arg(i + 1), QRect(columns[i] + 30, 0, 60, 20));
    // The neg and pos buttons are numbered upward from their first id (6000, 6001, 6002). The
    // other ids are listed one by one because they need not be in order: IDC_CDA_E2 is 1371 but
    // IDC_CDA_E1 is 1372.
    const struct {
        const char* label;
        int ids[3];
    } rows[] = {
        {"CDA-E", {IDC_CDA_E1, IDC_CDA_E2, IDC_CDA_E3}},
        {"Comp. neg", {IDC_NEG1, IDC_NEG1 + 1, IDC_NEG1 + 2}},
        {"Comp. pos", {IDC_POS1, IDC_POS1 + 1, IDC_POS1 + 2}},
        {"Operator", {IDC_OP1, IDC_OP2, IDC_OP3}},
        {"CM CDA-E", {IDC_CM_CDA_E1, IDC_CM_CDA_E2, IDC_CM_CDA_E3}},
        {"CM neg", {IDC_CM_NEG1, IDC_CM_NEG1 + 1, IDC_CM_NEG1 + 2}},
        {"CM pos", {IDC_CM_POS1, IDC_CM_POS1 + 1, IDC_CM_POS1 + 2}},
        {"CM operator", {IDC_CM_OP1, IDC_CM_OP2, IDC_CM_OP3}},
    };
    int y = 22;
    for (const auto& r : rows) {
        AddLabel(-1, r.label, QRect(10, y + 8, 115, 20));
        for (int i = 0; i < 3; ++i) AddButton(r.ids[i], "", QRect(columns[i], y, 90, 38));
        y += 42;
    }
    AddButton(IDC_MISMATCH, "Disabled", QRect(440, 190, 110, 40));
    AddLabel(-1, "Curve mismatch", QRect(440, 168, 120, 20));
    AddButton(IDC_BASIC, "BASIC", QRect(440, 22, 110, 40));
}

void CDlgKRMSignatureAnalysisAdvanced::Refresh() {
    const int cdaE[] = {IDC_CDA_E1, IDC_CDA_E2, IDC_CDA_E3};
    const int cmCdaE[] = {IDC_CM_CDA_E1, IDC_CM_CDA_E2, IDC_CM_CDA_E3};
    const int ops[] = {IDC_OP1, IDC_OP2, IDC_OP3};
    const int cmOps[] = {IDC_CM_OP1, IDC_CM_OP2, IDC_CM_OP3};
    for (int i = 0; i < 3; ++i) {
        // Only the normal CDA-E limits follow the whole-number mode. The curve-mismatch ones are
        // held in tenths in both modes, so 450 is shown as "45%".
        if (WholeNumbers())
            SetDlgItemText(cdaE[i], QString::asprintf("%d", U16(m_Body, body::kCdaE[i])));
        else
            SetDlgItemText(cdaE[i], QString::asprintf("%.0f%s", U16(m_Body, body::kCdaE[i]) / 10.0, "%"));
        SetDlgItemText(cmCdaE[i], QString::asprintf("%.0f%s", U16(m_Body, body::kMismatchCdaE[i]) / 10.0, "%"));
        SetDlgItemText(IDC_NEG1 + i, QString::asprintf("%.1f", U16(m_Body, body::kNegWeight[i]) / 10.0));
        SetDlgItemText(IDC_POS1 + i, QString::asprintf("%.1f", U16(m_Body, body::kPosWeight[i]) / 10.0));
        SetDlgItemText(IDC_CM_NEG1 + i, QString::asprintf("%.1f", U16(m_Body, body::kMismatchNegWeight[i]) / 10.0));
        SetDlgItemText(IDC_CM_POS1 + i, QString::asprintf("%.1f", U16(m_Body, body::kMismatchPosWeight[i]) / 10.0));
        // One bit per region, R1 in bit 0: a value of 5 shows "+", "-", "+".
        SetDlgItemText(ops[i], (m_Body[body::kOperators] >> i) & 1 ? "+" : "-");
        SetDlgItemText(cmOps[i], (m_Body[body::kMismatchOperators] >> i) & 1 ? "+" : "-");
    }
    const bool mismatch = (m_Body[body::kMismatchOn] & 1) != 0;
    SetDlgItemText(IDC_MISMATCH, mismatch ? LanguageText(kTextEnabled, "Enabled") : LanguageText(kTextDisabled, "Disabled"));
    // In read-only mode the controls are left alone, since enabling them here would make them
    // editable again.
    if (!IsReadOnly())
        for (int id : kMismatchControls) EnableItem(id, mismatch);
}

// The limits depend only on the control. Region 3 of the normal CDA-E may go down to 1, the other
// CDA-E limits only to 5; operators and the mismatch switch have no range.
bool CDlgKRMSignatureAnalysisAdvanced::CheckRange(int id, double* value, uint8_t, double, double) {
    Range r{0, 0};
    if (id == IDC_CDA_E1 || id == IDC_CDA_E2 || (id >= IDC_CM_CDA_E1 && id <= IDC_CM_CDA_E3))
        r = {5, 90};
    else if (id == IDC_CDA_E3)
        r = {1, 90};
    else if ((id >= IDC_NEG1 && id <= IDC_NEG1 + 2) || (id >= IDC_POS1 && id <= IDC_POS1 + 2) ||
             (id >= IDC_CM_NEG1 && id <= IDC_CM_NEG1 + 2) || (id >= IDC_CM_POS1 && id <= IDC_CM_POS1 + 2))
        r = {1, 5};
    else
        return true;
    if (*value < r.minimum || *value > r.maximum) return RefuseRange(r.minimum, r.maximum);
    return true;
}

// The rounded flag also marks the fields that follow the whole-number mode. With it, 45 is stored
// as 45 in whole mode and as 450 otherwise; without it, the value is stored as truncated tenths in
// both modes.
void CDlgKRMSignatureAnalysisAdvanced::EditLimit(int id, int offset, bool rounded, const std::string& log) {
    double v = 0;
    const bool whole = rounded && WholeNumbers();
    if (EditValue(id, &v, whole ? QString() : QString("%"), 0, 4, 0, 0)) {
        SetU16(m_Body, offset, uint32_t(whole ? int32_t(v) : rounded ? Tenths(v) : TenthsTruncated(v)));
        if (whole) SetDlgItemText(id, QString::asprintf("%d", U16(m_Body, offset)));
    }
    m_bModified = 1;
    m_bSaved = 0;
    Log(log);
}

// Weights are stored in tenths whatever the number format, so the allowed 1 to 5 becomes 10 to 50.
void CDlgKRMSignatureAnalysisAdvanced::EditWeight(int id, int offset, const std::string& log) {
    double v = 0;
    if (EditValue(id, &v, "", 1, 4, 0, 0)) SetU16(m_Body, offset, uint32_t(TenthsTruncated(v)));
    m_bModified = 1;
    m_bSaved = 0;
    Log(log);
}

// Finds the region by trying the three ids of each group. Groups with consecutive ids use first id
// plus i, the others a lookup array.
void CDlgKRMSignatureAnalysisAdvanced::OnCommand(int id) {
    const int cdaE[] = {IDC_CDA_E1, IDC_CDA_E2, IDC_CDA_E3};
    const int ops[] = {IDC_OP1, IDC_OP2, IDC_OP3};
    const int cmOps[] = {IDC_CM_OP1, IDC_CM_OP2, IDC_CM_OP3};
    const std::string region[] = {"1", "2", "3"};
    const std::string r[] = {"R1", "R2", "R3"};
    for (int i = 0; i < 3; ++i) {
        if (id == cdaE[i]) return EditLimit(id, body::kCdaE[i], true, "Changed CDA-E region " + region[i]);
        if (id == IDC_CM_CDA_E1 + i)
            return EditLimit(id, body::kMismatchCdaE[i], false, "Changed curve mismatch CDA-E region " + region[i]);
        if (id == IDC_NEG1 + i) return EditWeight(id, body::kNegWeight[i], "Changed compensation neg " + r[i]);
        if (id == IDC_POS1 + i) return EditWeight(id, body::kPosWeight[i], "Changed compensation pos " + r[i]);
        if (id == IDC_CM_NEG1 + i)
            return EditWeight(id, body::kMismatchNegWeight[i], "Changed curve mismatch compensation neg " + r[i]);
        if (id == IDC_CM_POS1 + i)
            return EditWeight(id, body::kMismatchPosWeight[i], "Changed curve mismatch compensation pos " + r[i]);
        if (id == ops[i] || id == cmOps[i]) {
            const bool mismatch = id == cmOps[i];
            // The reference lets the same code flip a bit in either operator byte. For R2 the mask
            // is 2, so 5 becomes 7 and the button changes from "-" to "+".
            uint8_t& bits = m_Body[mismatch ? body::kMismatchOperators : body::kOperators];
            bits ^= uint8_t(1u << i);
            SetDlgItemText(id, (bits >> i) & 1 ? "+" : "-");
            m_bModified = 1;
            m_bSaved = 0;
            Log(mismatch ? "Changed curve mismatch operator " + r[i] : "Changed pos error operator neg error " + r[i]);
            return;
        }
    }
    if (id == IDC_MISMATCH) {
        // Flips bit 0 only, leaving the rest of the byte as it was. The Refresh that follows
        // enables or disables the twelve mismatch controls to match.
        m_Body[body::kMismatchOn] ^= 1;
        m_bModified = 1;
        m_bSaved = 0;
        Refresh();
        Log(std::string("Changed curve mismatch - ") + ((m_Body[body::kMismatchOn] & 1) ? "enabled" : "disabled"));
        return;
    }
    if (id == IDC_BASIC) ui::PostMessage(parentWidget(), CDlgKRMSignatureAnalysis::kToggleSubPage);
}

// ---- the page ----

CDlgKRMSignatureAnalysis::CDlgKRMSignatureAnalysis(QWidget* parent, const CLanguageTable* texts)
    : CDlgConfig(IDD, parent, texts), m_Basic(this, texts), m_Advanced(this, texts) {
    AddLabel(IDC_HEADING, "SIGNATURE ANALYSIS", QRect(10, 5, 260, 20), 20);
    AddLabel(IDC_CHANNEL_LABEL, "", QRect(10, 27, 200, 20));
    AddButton(IDC_CHANNEL, "", QRect(290, 2, 60, 45));
    AddCheckButton(IDC_APPLY_ALL, QRect(360, 5, 40, 40));
    AddLabel(IDC_APPLY_ALL_LABEL, "APPLY TO ALL", QRect(405, 15, 120, 20));
    // Both sub-pages post this message to their parent, so one handler serves both directions.
    Messages().On(kToggleSubPage, [this](ui::Message&) -> ui::LRESULT {
        m_bShowBasic = m_bShowBasic ? 0 : 1;
        ShowSubPage();
        return 0;
    });
}

bool CDlgKRMSignatureAnalysis::OnInitDialog() {
    // Channel, user block, log and container go in before Create, so they are in place when the
    // sub-page initialises itself.
    for (CDlgConfig* sub : {static_cast<CDlgConfig*>(&m_Basic), static_cast<CDlgConfig*>(&m_Advanced)}) {
        sub->SetChannel(m_nChannel);
        sub->SetUserBlock(m_pUserBlock);
        sub->SetSecurityLog(m_spChangeLog);
        sub->SetContainer(m_pContainer);
        sub->setGeometry(0, kSubPageTop, width(), height() - kSubPageTop);
        sub->Create();
        sub->hide();
    }
    LoadFromConfig();
    // Must come after Create, when the controls exist, and before ShowSubPage, whose Refresh
    // checks IsReadOnly before enabling controls.
    if (IsReadOnly()) {
        m_Basic.SetReadOnly();
        m_Advanced.SetReadOnly();
    }
    SetTitle(IDC_CHANNEL_LABEL);
    ShowSubPage();
    if (const auto images = ui::ImageRes::Load()) Item<ui::PictureButton>(IDC_CHANNEL)->SetImage(images.get(), kBitmapChannel);
    if (SingleChannel()) {
        for (int id : {IDC_CHANNEL, IDC_APPLY_ALL_LABEL, IDC_CHANNEL_LABEL}) ShowItem(id, false);
    }
    Label(IDC_HEADING, 1014, "SIGNATURE ANALYSIS");
    Label(IDC_APPLY_ALL_LABEL, kTextApplyToAll, "APPLY TO ALL");
    if (IsReadOnly()) EnableItem(IDC_APPLY_ALL, false);
    return true;
}

// Reads into a local body first, so a failed read leaves the three copies as they were instead of
// half replaced.
void CDlgKRMSignatureAnalysis::LoadFromConfig() {
    AnalysisBody b{};
    if (!ReadBody(Record(CObjConfigContainer::kSlotPostAnalysis), b)) return;
    m_Body = b;
    m_Basic.m_Body = b;
    m_Advanced.m_Body = b;
}

// Refreshes only the visible sub-page; the hidden one catches up when it is shown.
void CDlgKRMSignatureAnalysis::ShowSubPage() {
    m_Basic.setVisible(m_bShowBasic != 0);
    m_Advanced.setVisible(m_bShowBasic == 0);
    if (m_bShowBasic)
        m_Basic.Refresh();
    else
        m_Advanced.Refresh();
}

// Returns false only for Cancel, which tells the caller to stay. A sub-page counts as pending when
// it was modified and not saved since; a set apply-to-all asks as well, even without edits.
bool CDlgKRMSignatureAnalysis::ConfirmSave() {
    const bool basicPending = m_Basic.IsModified() && !m_Basic.IsSaved();
    const bool advancedPending = m_Advanced.IsModified() && !m_Advanced.IsSaved();
    if (!basicPending && !advancedPending && !m_bApplyToAll) return true;
    const int answer = AskSave();
    if (answer == kAnswerCancel) return false;
    if (answer == kAnswerNo) {
        m_bModified = 0;
        for (CDlgConfig* sub : {static_cast<CDlgConfig*>(&m_Basic), static_cast<CDlgConfig*>(&m_Advanced)}) {
            sub->SetModified(false);
            sub->SetSaved(true);
        }
        Log("Changes not saved");
        return true;
    }
    Save();
    if (m_Basic.IsModified() || m_Advanced.IsModified()) m_bModified = 1;
    // Must follow Save, which reads the same flags to see which sub-page has pending edits. The
    // modified flags stay set, but with saved also set nothing is pending.
    m_Basic.SetSaved(true);
    m_Advanced.SetSaved(true);
    Log("Changes saved");
    return true;
}

void CDlgKRMSignatureAnalysis::Save() {
    m_bSaved = 1;
    const bool basicPending = m_Basic.IsModified() && !m_Basic.IsSaved();
    const bool advancedPending = m_Advanced.IsModified() && !m_Advanced.IsSaved();
    // Each sub-page owns its fields: the advanced copy with the basic
    // sub-page's fields laid over it keeps the edits of both.
    AnalysisBody source = m_Advanced.m_Body;
    MergeBasicFields(source, m_Basic.m_Body);
    // The weighting is worked out again except when only the basic sub-page has pending edits.
    // With apply-to-all and no edits it is also recalculated.
    if (!basicPending || advancedPending) source[body::kMismatchWeighting] = MismatchWeighting(source);
    m_Basic.m_Body = source;
    m_Advanced.m_Body = source;
    m_Body = source;
    const int first = m_bApplyToAll ? 0 : m_nChannel;
    const int last = m_bApplyToAll ? CObjConfigContainer::kChannels - 1 : m_nChannel;
    for (int c = first; c <= last; ++c) {
        // A channel whose body could not be written is skipped and no change is reported for it.
        if (!WriteBody(Record(CObjConfigContainer::kSlotPostAnalysis, c), source)) continue;
        SendToHost(UM_CONFIG_CHANGED, m_bApplyToAll ? kAllChannels : ui::LPARAM(c));
    }
    // Apply-to-all holds for one save only, so the next save goes to the current channel alone.
    if (m_bApplyToAll) {
        m_bApplyToAll = 0;
        SetCheckButton(IDC_APPLY_ALL, false);
    }
}

// ConfirmSave must run first, because Save writes to the channel still held in m_nChannel. After
// the switch both sub-pages get the new channel and its body, and their modified flags are cleared
// so that the new channel starts with nothing pending.
void CDlgKRMSignatureAnalysis::NextChannel() {
    if (!ConfirmSave()) return;
    NextUsedChannel();
    m_Basic.SetChannel(m_nChannel);
    m_Advanced.SetChannel(m_nChannel);
    LoadFromConfig();
    m_Basic.SetModified(false);
    m_Advanced.SetModified(false);
    SetTitle(IDC_CHANNEL_LABEL);
    ShowSubPage();
}

void CDlgKRMSignatureAnalysis::OnCommand(int id) {
    if (id == IDC_CHANNEL) return NextChannel();
    if (id == IDC_APPLY_ALL) {
        // Only sets the intention; the other channels' records are written at the next Save.
        m_bApplyToAll = m_bApplyToAll ? 0 : 1;
        m_bModified = 1;
        SetCheckButton(IDC_APPLY_ALL, m_bApplyToAll != 0);
    }
}
