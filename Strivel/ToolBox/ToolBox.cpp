/*
 * Runs the tools window: it lays out the buttons, sets what is on offer from the host document's
 * flags, and turns a click into a modal page or a message to the host. While a page is open, a
 * member pointer refers to it, and the host's Push, Set and Stop calls reach the page through that
 * pointer; with no page open they do nothing. The pages are local objects, so each pointer must be
 * cleared before its handler returns. Real time mode and set-up mode first need a right of the
 * user or a passcode through CheckPermission.
 */
#include "Strivel/ToolBox/ToolBox.h"

#include <QPushButton>

#include "Platform/Trace.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Strivel/ToolBox/About.h"
#include "Strivel/ToolBox/DisplayPages.h"
#include "Strivel/ToolBox/DlgTuneMode.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"

namespace {

// `text` is the first label and also the fallback when the language table has no text under
// `number`.
struct ButtonText {
    int id;
    const char* text;
    int number;
};

// The order here is the order on the window, filled row by row in two columns.
constexpr ButtonText kButtons[] = {
    {CToolBox::IDC_HEADROOM, "Headroom", 618},         {CToolBox::IDC_CALIBRATE, "Calibrate", 2013},
    {CToolBox::IDC_CPK, "CPK", 2000},                  {CToolBox::IDC_SETUP_MODE, "Set-up Mode", 655},
    {CToolBox::IDC_IO_STATUS, "IO Status", 2056},      {CToolBox::IDC_REAL_TIME, "Real Time Mode", 2004},
    {CToolBox::IDC_LIVE_PLAYBACK, "Live Playback", 2029}, {CToolBox::IDC_CAP_STUDY, "CapStudy - log creator", 2065},
};

constexpr int kButtonWidth = 200, kButtonHeight = 70, kGap = 12;
constexpr int kButtonPoints = 12;

// Unit settings values read for the I/O status page's gain lines.
uint8_t GainNumber(const CObjConfig* unit, uint8_t id) {
    if (!unit) return 0;
    const uint8_t v = unit->GetByte(id);
    return v == 255 ? 0 : uint8_t(v + 1);
}

}  // namespace

CToolBox::CToolBox(QWidget* parent) : CToolBoxBase(parent) {
    SetBackgroundColour(DialogBackgroundColour());
    // Two columns of 200 with three gaps of 12 make 436 wide; five rows of 82 and a last gap make
    // 422 high.
    SetClientSize(2 * kButtonWidth + 3 * kGap, 5 * (kButtonHeight + kGap) + kGap);
    int i = 0;
    for (const ButtonText& b : kButtons) {
        // Button 3, for example, falls in column 1 and row 1, at x = 12 + 212 = 224 and y = 12 +
        // 82 = 94.
        const int x = kGap + (i % 2) * (kButtonWidth + kGap), y = kGap + (i / 2) * (kButtonHeight + kGap);
        AddControl(b.id, new QPushButton(b.text), QRect(x, y, kButtonWidth, kButtonHeight));
        ++i;
    }
    // The fifth row, at y = 340, is kept for About and OK. The eight table buttons fill exactly
    // the four rows above, so a ninth would land on top of About.
    const int y = kGap + 4 * (kButtonHeight + kGap);
    AddControl(IDC_ABOUT, new ui::PictureButton("About"), QRect(kGap, y, kButtonWidth, kButtonHeight));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(2 * kGap + kButtonWidth, y, kButtonWidth, kButtonHeight));
    // Hidden from the start; ApplyAvailability shows it again when the calibration drive is found.
    ShowItem(IDC_CALIBRATE, false);
    toolbox::InstallPostedCommands(*this);
}

CToolBox::~CToolBox() = default;

// An empty table entry counts as missing, so a blank translation never leaves a button without a
// label.
QString CToolBox::Text(int number, const QString& defaultText) const {
    const auto it = m_LanguageTexts.find(number);
    return it == m_LanguageTexts.end() || it->second.empty() ? defaultText : QString::fromStdString(it->second);
}

void CToolBox::SetText(int id, int number, const QString& defaultText) { SetDlgItemText(id, Text(number, defaultText)); }

bool CToolBox::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

bool CToolBox::OnInitDialog() {
    // Live playback stays on show only in viewer mode outside log player mode.
    if (!m_bViewerMode || m_bLogPlayerMode) ShowItem(IDC_LIVE_PLAYBACK, false);
    // The table must be loaded before the texts below are set, or they would all fall back to
    // their defaults.
    LoadLanguageTable(&m_LanguageTexts, kLanguageFilter);
    toolbox::SetButtonImage(*this, IDC_ABOUT, toolbox::kImageAbout);
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    // Large enough to read on the panel at arm's length; the longest text still fits its button.
    const QFont font = ui::PointFont(kButtonPoints * 10, "MS Shell Dlg");
    for (const ButtonText& b : kButtons) {
        SetText(b.id, b.number, b.text);
        if (QWidget* w = GetDlgItem(b.id)) w->setFont(font);
    }
    setWindowTitle(Text(110, "Tools"));
    ApplyAvailability();
    return true;
}

// Without a host document all its flags count as false, so the buttons that need unit settings are
// disabled.
void CToolBox::ApplyAvailability() {
    CCommDocBase* doc = m_pHostDoc;
    const bool hu = doc && doc->HasUnitSettings();
    const bool lp = doc && doc->m_bLogPlayerRunning;
    const bool rm = doc && doc->m_bRemoteMode;
    const bool v = m_bViewerMode != 0;
    const uint8_t type = m_nUnitMode;

    if (type == 11 || type == 12)
        ShowItem(IDC_HEADROOM, false);
    else
        EnableItem(IDC_HEADROOM, hu);
    EnableItem(IDC_REAL_TIME, !(lp || (!v && !hu)));
    // In remote mode this button and the next keep the state they already have.
    if (!rm) EnableItem(IDC_IO_STATUS, !(v || !hu || lp));
    if (!rm) EnableItem(IDC_SETUP_MODE, !((v || !hu) && !lp));
    EnableItem(IDC_CPK, hu);

    bool capStudy = !(v && !lp);
    // The log creator is refused for paired channels and when every channel in use has its rearm
    // flag set. On a two-channel unit, one channel without the flag is enough to keep it on offer.
    if (capStudy && doc) {
        const CChannelDataBlock& d = doc->m_ChannelData;
        if (d.m_bPairedChannels)
            capStudy = false;
        else if (d.m_nChannelCount == 1 && d.m_bRearm[0])
            capStudy = false;
        else if (d.m_nChannelCount == 2 && d.m_bRearm[0] && d.m_bRearm[1])
            capStudy = false;
    }
    EnableItem(IDC_CAP_STUDY, capStudy);

    // Calibration is offered while a drive carries the calibration marker; the
    // calibration module itself is only ever loaded from the program folder.
    if (doc && doc->IsCalibrationDrivePresent()) {
        ShowItem(IDC_CALIBRATE, true);
        EnableItem(IDC_CALIBRATE, !(v || lp));
    }
}

// The blocked flag cancels only the all-rights byte; a user with most rights passes whether or not
// it is set. No user record means no rights.
bool CToolBox::UserHasAllOrMost() const {
    if (!m_pUserRecord) return false;
    const auto& b = m_pUserRecord->bytes;
    return (b[stUserRecord::kAllRights] && !b[stUserRecord::kAllRightsBlocked]) || b[stUserRecord::kMostRights];
}

// A negative position means that the right has no byte in the record, and it must be ruled out
// before the cast to size_t.
bool CToolBox::UserHasPermissionByte(uint32_t bit) const {
    const int at = PermissionByte(bit);
    return m_pUserRecord && at >= 0 && m_pUserRecord->bytes[size_t(at)] != 0;
}

void CToolBox::OnCommand(int id) {
    switch (id) {
    case IDC_ABOUT: OnAbout(); return;
    case IDC_IO_STATUS: OnIOStatus(); return;
    case IDC_HEADROOM: OnHeadroom(); return;
    case IDC_CPK: OnCPK(); return;
    case IDC_REAL_TIME: OnRealTime(); return;
    case IDC_SETUP_MODE: OnSetupMode(); return;
    case IDC_CALIBRATE:
        toolbox::PostToHost(UM_OPEN_CALIBRATION);
        EndDialog(ui::IDOK);
        return;
    case IDC_LIVE_PLAYBACK:
        if (m_bViewerMode) toolbox::PostToHost(UM_OPEN_LIVE_PLAYBACK);
        return;
    case IDC_CAP_STUDY: toolbox::PostToHost(UM_OPEN_CAP_STUDY); return;
    default: CToolBoxBase::OnCommand(id);
    }
}

// Asks for a user and passcode until the host accepts them, the prompt is cancelled or the tries
// run out. The host's answer 1 grants the right, 0xFF means the user lacks it, and 0 means a wrong
// passcode. Without a host document there is nobody to ask, so the answer is no.
bool CToolBox::CheckPermission(uint32_t mask) {
    if (!m_pHostDoc) return false;
    QStringList names;
    if (m_pNames)
        for (const std::string& n : *m_pNames) names << QString::fromStdString(n);
    // Counts over the whole call. A user who lacks the right neither adds to it nor resets it, and
    // the prompt simply comes up again.
    int wrong = 0;
    for (;;) {
        CPasswordCheck prompt(this, m_pHostDoc->GetBarcode());
        prompt.m_pLanguage = &m_LanguageTexts;
        prompt.m_pUsers = &names;
        prompt.m_bShowMessage = 1;
        prompt.m_strMessage = "This feature is passcode protected.";
        if (prompt.DoModal() != ui::IDOK) return false;
        const std::string user = prompt.m_strSelectedUser.toStdString();
        const uint8_t result = m_pHostDoc->LoginUser(user, prompt.m_strPasscode.toStdString(), mask);
        if (result == 1) return true;
        const QString caption = Text(533, "Security");
        if (result == 0xFF) {
            platform::DebugTrace("Tools: user '" + user + "' lacks the right asked for");
            toolbox::ShowBigMessage(caption,
                                    Text(147, "User") + " '" + prompt.m_strSelectedUser + "' " +
                                        Text(580, "does not have required permission"),
                                    toolbox::kButtonsOk);
        } else if (result == 0) {
            // Every refusal is traced (never the passcode), and the tries are limited.
            platform::DebugTrace("Tools: wrong passcode for user '" + user + "'");
            toolbox::ShowBigMessage(caption, Text(1026, "Passcode incorrect."), toolbox::kButtonsOk);
            // With three tries, the third wrong passcode still gets its message and then ends the
            // check.
            if (++wrong >= kPasscodeTries) {
                platform::DebugTrace("Tools: permission check given up after " + std::to_string(wrong) +
                                     " wrong passcodes");
                return false;
            }
        }
    }
}

// A stored 0 counts as not set, like a missing display record. The default is then 10 cycles for
// types 2, 12 and 20, and 5 for the others.
uint8_t CToolBox::SetupCycles() const {
    uint8_t cycles = 0;
    if (m_pConfigContainer)
        if (const ObjConfigPtr& g = m_pConfigContainer->Record(0, CObjConfigContainer::kSlotGUI)) cycles = g->GetByte(21);
    if (cycles) return cycles;
    return (m_nUnitMode == 2 || m_nUnitMode == 12 || m_nUnitMode == 20) ? 10 : 5;
}

void CToolBox::OnAbout() {
    CAbout about(this);
    about.m_pLanguage = &m_LanguageTexts;
    about.m_pUserRecord = m_pUserRecord;
    about.m_bUserFromDrive = m_bUserFromDrive;
    about.m_bAdvancedAllowed = m_bPermission4;
    about.m_nUnitMode = m_nUnitMode;
    about.m_bHPXEnabled = m_bHPXEnabled;
    about.m_nHPXVariant = m_nHPXVariant;
    about.m_pConfigContainer = m_pConfigContainer;
    about.m_bViewerMode = m_bViewerMode;
    about.m_pHPXTexts = m_pHPXTexts;
    about.m_pHostDoc = m_pHostDoc;
    if (m_pHostDoc) {
        m_pHostDoc->GetSaveCurveDataOptions(about.m_SaveCurve);
        about.m_bSerialLinkOpen = m_pHostDoc->m_bSerialOpen;
    }
    // Set only while DoModal runs, whose event loop lets PushStatus, SetOutputStatus and
    // CloseAboutPage reach the page.
    m_pAbout = &about;
    about.DoModal();
    m_pAbout = nullptr;
}

void CToolBox::OnIOStatus() {
    CDlgIOStatus page(this);
    page.m_pLanguage = &m_LanguageTexts;
    // The page starts without any input state; PushStatus kind 1 delivers it.
    page.m_nInputs = CDlgIOStatus::kNoInputs;
    page.m_nHardware = m_nHardware;
    if (m_nHardware > 1 && m_pConfigContainer) {
        const CObjConfig* unit = m_pConfigContainer->m_spConfigDevice.get();
        page.m_nGain1 = GainNumber(unit, 20);
        // Only types 2 and 20 get a second gain line here.
        if (m_nUnitMode == 2 || m_nUnitMode == 20) page.m_nGain2 = GainNumber(unit, 21);
    }
    // The host is switched to sending inputs for as long as the page is open and back to the
    // output mode after it closes, so the two messages must stay paired around DoModal.
    toolbox::SendToHost(UM_SEND_MODE, MODE_IO_INPUTS, 0);
    m_pIOStatus = &page;
    page.DoModal();
    m_pIOStatus = nullptr;
    toolbox::SendToHost(UM_SEND_MODE, MODE_IO_OUTPUT, 0);
}

void CToolBox::OnHeadroom() {
    CDlgHeadroom page(this);
    page.m_pLanguage = &m_LanguageTexts;
    toolbox::SendToHost(UM_TOOL_PAGE_OPENED, 1, 0);
    page.m_nForceUnit = m_nForceUnit;
    const uint8_t type = m_nUnitMode;
    // Type 1 takes the window's own channel count, while 21 and 22 stand for one and two channels.
    // Types 11 and 12 need no case because their Headroom button is hidden.
    page.m_nChannelCount = type == 1 ? m_nChannelCount : type == 21 ? 1 : type == 22 ? 2 : type;
    m_pHeadroom = &page;
    page.DoModal();
    m_pHeadroom = nullptr;
}

void CToolBox::OnCPK() {
    CDlgCPK page(this);
    page.m_pLanguage = &m_LanguageTexts;
    toolbox::SendToHost(UM_TOOL_PAGE_OPENED, 2, 0);
    page.m_nForceUnit = m_nForceUnit;
    const uint8_t type = m_nUnitMode;
    // The page needs a channel count and the type separately: type 20, for example, gives 2
    // channels but is still passed on as 20 in m_nMachineType.
    page.m_nChannelCount = type == 1 ? m_nChannelCount : type == 11 ? 1 : (type == 12 || type == 20) ? 2 : type;
    page.m_nMachineType = type;
    page.m_bViewerMode = m_bViewerMode;
    m_pCPK = &page;
    page.DoModal();
    m_pCPK = nullptr;
}

void CToolBox::OnRealTime() {
    // The checks run from left to right, so the passcode prompt appears only when neither viewer
    // mode nor the user's own rights are enough.
    const bool allowed = m_bViewerMode || UserHasAllOrMost() || UserHasPermissionByte(PERM_MANAGE_REAL_TIME) ||
                         CheckPermission(PERM_MANAGE_REAL_TIME);
    if (allowed) toolbox::PostToHost(UM_OPEN_TUNE_MODE);
}

void CToolBox::OnSetupMode() {
    if (!(UserHasAllOrMost() || UserHasPermissionByte(PERM_SETUP_MODE) || CheckPermission(PERM_SETUP_MODE))) return;
    CDlgTuneMode banner(this);
    banner.m_pLanguage = &m_LanguageTexts;
    // Set before the host is told, so that a command queue handed over in answer already finds the
    // banner.
    m_pTuneMode = &banner;
    toolbox::SendToHost(UM_TOOL_MODE, 1, 2);
    banner.SetCyclesToRun(SetupCycles());
    banner.Run();
    toolbox::SendToHost(UM_TOOL_MODE, 0, 2);
    m_pTuneMode = nullptr;
    // The tools window closes along with the banner. The command is posted so that this handler
    // can finish first.
    toolbox::PostCommand(this, ui::IDOK);
}

// Runs the banner on its own for the host, which gives the cycle count, so SetupCycles is not
// asked. The session messages come in pairs around Run: kind 1 sends 3 and then 2, any other kind
// sends 1 and then 0.
void CToolBox::RunTuneMode(uint8_t kind, uint8_t cycles) {
    // Without the hub the window's table was never loaded.
    if (m_LanguageTexts.empty()) LoadLanguageTable(&m_LanguageTexts, kLanguageFilter);
    CDlgTuneMode banner(nullptr);
    banner.m_pLanguage = &m_LanguageTexts;
    m_pTuneMode = &banner;
    toolbox::SendToHost(UM_SETUP_MODE_SESSION, kind == 1 ? 3 : 1, cycles);
    banner.SetCyclesToRun(cycles);
    banner.Run();
    toolbox::SendToHost(UM_SETUP_MODE_SESSION, kind == 1 ? 2 : 0, cycles);
    m_pTuneMode = nullptr;
}

// Closes the banner by a posted OK, since RunTuneMode or OnSetupMode is still inside Run and
// clears the pointer itself once that returns.
void CToolBox::StopTuneMode() {
    if (m_pTuneMode) toolbox::PostCommand(m_pTuneMode, ui::IDOK);
}

void CToolBox::ShowTuneMode(int show) {
    if (m_pTuneMode) m_pTuneMode->Show(show != 0);
}

void CToolBox::CloseAboutPage() {
    if (m_pAbout) toolbox::PostCommand(m_pAbout, ui::IDOK);
}

void CToolBox::PushValues(uint8_t kind, double channel, double a, double b, double c, uint8_t flag) {
    // Written as a negated range so that NaN is refused too. The bounds are tested before the
    // conversion to int, which is undefined for values out of range; 3.7 becomes channel 3.
    if (!(channel >= 0 && channel < 20)) return;
    const int ch = int(channel);
    if (kind == 1 && m_pHeadroom) m_pHeadroom->SetValues(ch, a, b);
    // Values for a page that is not open are dropped, not kept for when it opens.
    if (kind == 2 && m_pCPK) m_pCPK->SetValues(ch, a, b, c, flag);
}

void CToolBox::PushStatus(uint8_t kind, int32_t value) {
    switch (kind) {
    case 1:
        if (m_pIOStatus) m_pIOStatus->SetInputs(uint8_t(value));
        break;
    case 2:
        if (m_pIOStatus) {
            int n = 0;
            // The lowest set bit of 0 to 4 names the output, and bit 7 tells whether it is on.
            // 0x86 has bits 1, 2 and 7, so output 1 is switched on.
            for (int bit = 0; bit <= 4; ++bit)
                if (value & (1 << bit)) {
                    n = bit;
                    break;
                }
            // Bit 5 counts only when none of the lower five is set: 0xA0 switches output 5 on.
            // With no output bit at all, n stays 0.
            if (!(value & 0x1F) && (value & 0x20)) n = 5;
            m_pIOStatus->SetOutput(n, (value & 0x80) != 0);
        }
        break;
    case 3:
        if (m_pAbout) m_pAbout->SetHPXVariant(uint8_t(value));
        break;
    case 4:
        // Only the low byte counts, so 0x100 reads as a closed link.
        if (m_pAbout) m_pAbout->SetSerialLinkState((value & 0xFF) != 0);
        break;
    default: break;
    }
}

void CToolBox::SetOutputStatus(const uint32_t* bits) {
    if (m_pAbout && bits) m_pAbout->SetOutputStatus(*bits);
}

void CToolBox::SetCommandQueue(std::shared_ptr<CommandQueue> queue) {
    // The queue goes to the open banner only; without one it is not kept.
    if (m_pTuneMode) m_pTuneMode->SetCommandQueue(std::move(queue));
}
