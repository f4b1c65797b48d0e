/*
 * Implements two settings pages, one for operators and one for administrators, which edit the
 * unit's settings record and tell the host what changed. On opening, each page fills its controls
 * from the record; most edits then wait in controls and members until OnOK compares them with the
 * record and sends only real differences. The logout time and the cycle count are the exception:
 * they go straight into the display record and are reported at once. On the administrator page a
 * new link mode or channel count needs a confirmation, after which the separate UnitRestore
 * program is started with a command line built here.
 */
#include "Strivel/ToolBox/OptionPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"

namespace fs = std::filesystem;

namespace toolbox {

// Moves a machine type to its partner with the wanted number of channels: type 20 with one channel
// becomes 10, and type 11 with two becomes 12. A type that already fits, or is not listed, comes
// back unchanged. Any count other than 1 is handled as two channels. Type 3 has no way back: it
// goes to 2 for two channels, and 2 goes to 1 for one.
uint8_t MachineTypeForChannels(uint8_t type, uint8_t channels) {
    if (channels == 1) {
        switch (type) {
        case 2: return 1;
        case 20: return 10;
        case 12: return 11;
        case 22: return 21;
        default: return type;
        }
    }
    // Each one-channel type has a two-channel type of its own family.
    switch (type) {
    case 1: return 2;
    case 10: return 20;
    case 11: return 12;
    case 21: return 22;
    case 3: return 2;
    default: return type;
    }
}

// Joins six numbers with dashes, in a fixed order. Machine type 2, a 2 in byte 2, link mode 1,
// action 252 and a 0 in byte 32 give 2-2-1-110-252-0. The type, the mode and the action come from
// the change, because the record may still hold the old values; the other two are read from the
// record.
std::string UnitRestoreCommandLine(const CObjConfig& unit, const AdminChange& change) {
    char text[64];
    std::snprintf(text, sizeof text, "%u-%u-%u-%u-%u-%u", unsigned(change.machineType), unsigned(unit.GetByte(2)),
                  unsigned(change.linkMode), 110u, unsigned(change.action), unsigned(unit.GetByte(32)));
    return text;
}

// Shows the allowed range in whole numbers and returns false in every case, so the result says
// only that the value was refused.
bool RefuseOutOfRange(const CDlgLangBase& page, double minimum, double maximum) {
    const QString text = page.LanguageText(1093, "Parameter must be within range") +
                         QString::asprintf(": %.0f to %.0f", minimum, maximum);
    ShowBigMessage(page.LanguageText(1094, "Data Error"), text, kButtonsOk);
    return false;
}

}  // namespace toolbox

namespace {

QCheckBox* Box(const char* text) {
    auto* b = new QCheckBox(text);
    // The translucent background lets the page's own painted background show behind the text.
    b->setAttribute(Qt::WA_TranslucentBackground);
    return b;
}

QLabel* Text(const char* text) {
    auto* l = new QLabel(text);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

}  // namespace

// ---- the operator options page ----

CDlgOptions::CDlgOptions(QWidget* parent) : CDlgLangBase(parent) {
    SetClientSize(700, 470);
    AddControl(IDC_TDM_GROUP, new QGroupBox("Signature Analysis - TDM"), QRect(10, 5, 330, 110));
    AddControl(IDC_CDA_SUM, Box("CDA Sum"), QRect(20, 28, 300, 25));
    AddControl(IDC_CDA_AREA, Box("CDA Area"), QRect(20, 55, 300, 25));
    AddControl(IDC_ADVANCE_CONFIG, Box("Advance config"), QRect(20, 82, 300, 25));
    AddControl(IDC_VR_ERRORS, Box("Display VR errors"), QRect(10, 120, 330, 25));
    AddControl(IDC_NO_RELEARN_PROMPT, Box("Disable prompt relearn on fail curve after < 4 learn min"),
               QRect(10, 148, 680, 25));
    AddControl(IDC_LOGOUT_LABEL, Text("User auto-logout timeout:"), QRect(10, 180, 260, 40));
    AddControl(IDC_LOGOUT, new QPushButton, QRect(280, 180, 100, 40));
    AddControl(IDC_LOGOUT_UNIT, Text("minutes"), QRect(390, 180, 100, 40));
    AddControl(IDC_CYCLES_LABEL, Text("Set-up mode number of cycles:"), QRect(10, 225, 260, 40));
    AddControl(IDC_CYCLES, new QPushButton, QRect(280, 225, 100, 40));
    AddControl(IDC_BITLOCKER_LABEL, Text("Enable BitLocker support"), QRect(360, 5, 250, 40));
    AddControl(IDC_BITLOCKER, new ui::PictureButton, QRect(620, 5, 60, 40));
    AddControl(IDC_SECURITY_LABEL, Text("Security Logging"), QRect(360, 50, 250, 40));
    AddControl(IDC_SECURITY, new ui::PictureButton, QRect(620, 50, 60, 40));
    AddControl(IDC_DISABLE_CLAMP, Box("Disable clamp"), QRect(360, 95, 320, 25));
    AddControl(IDC_DISABLE_CDAL, Box("Disable CDA-L Limit"), QRect(360, 122, 320, 25));
    AddControl(IDC_VERTICAL_ALIGN, Box("Vertical Peak Align (FvsT)"), QRect(400, 232, 290, 25));
    AddControl(IDC_SAVE_GROUP, new QGroupBox("Save Curve Data"), QRect(10, 272, 680, 120));
    AddControl(IDC_SAVE_TOGGLE, new ui::PictureButton, QRect(20, 298, 60, 40));
    AddControl(IDC_FILE_LABEL, Text("Filename"), QRect(90, 298, 100, 40));
    auto* file = new QLineEdit;
    // The name cannot be typed in here; it changes through the button below, which opens the
    // on-screen keyboard, or through the save toggle, which can fill in a default.
    file->setReadOnly(true);
    AddControl(IDC_FILE, file, QRect(190, 298, 490, 40));
    AddControl(IDC_CHANGE_FILE, new QPushButton("Change filename"), QRect(190, 344, 200, 40));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(300, 400, 100, 60));
    // These two start hidden, and OnInitDialog shows them again for a user with all rights.
    ShowItem(IDC_DISABLE_CLAMP, false);
    ShowItem(IDC_DISABLE_CDAL, false);
    for (int id : {IDC_TDM_GROUP, IDC_CDA_SUM, IDC_CDA_AREA, IDC_ADVANCE_CONFIG, IDC_VR_ERRORS, IDC_NO_RELEARN_PROMPT,
                   IDC_DISABLE_CLAMP, IDC_DISABLE_CDAL, IDC_VERTICAL_ALIGN})
        GetDlgItem(id)->lower();
}

bool CDlgOptions::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

// Gives a borrowed pointer that belongs to the container, or null when there is no container or no
// device record. Each caller has to test it.
CObjConfig* CDlgOptions::Unit() const {
    return m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
}

CObjConfig* CDlgOptions::Display() const {
    return m_pConfigContainer ? m_pConfigContainer->Record(0, CObjConfigContainer::kSlotGUI).get() : nullptr;
}

// The blocked byte takes all rights away again. MostOrAllRights does not look at that byte, so a
// user with blocked all-rights still passes that wider test.
bool CDlgOptions::AllRights() const {
    return m_pUserRecord && m_pUserRecord->bytes[stUserRecord::kAllRights] &&
           !m_pUserRecord->bytes[stUserRecord::kAllRightsBlocked];
}

bool CDlgOptions::MostOrAllRights() const {
    return m_pUserRecord &&
           (m_pUserRecord->bytes[stUserRecord::kMostRights] || m_pUserRecord->bytes[stUserRecord::kAllRights]);
}

// A control that does not exist counts as unticked. A hidden box still reports its state, so
// hiding one does not take it out of what OnOK collects.
bool CDlgOptions::Checked(int id) const {
    auto* b = Item<QCheckBox>(id);
    return b && b->isChecked();
}

void CDlgOptions::Check(int id, bool on) {
    if (auto* b = Item<QCheckBox>(id)) b->setChecked(on);
}

std::string CDlgOptions::DefaultSaveFile() { return (platform::DataFolder() / "SaveData" / "Data.txt").string(); }

bool CDlgOptions::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    const CObjConfig* u = Unit();
    // Without a unit record the type is taken as 1, which then matters only for the default cycle
    // count further down.
    const uint8_t t = u ? u->GetByte(0) : 1;
    const bool all = AllRights(), most = MostOrAllRights();
    if (u) {
        const uint8_t v30 = u->GetByte(30);
        const bool tdm = t == 10 || t == 20;
        // The TDM group needs both a type of 10 or 20 and all rights: type 10 without the rights
        // loses it just as type 2 does with them.
        if (!(tdm && all))
            for (int id : {IDC_CDA_AREA, IDC_CDA_SUM, IDC_ADVANCE_CONFIG, IDC_TDM_GROUP}) ShowItem(id, false);
        if (!(t <= 3 && all)) ShowItem(IDC_VR_ERRORS, false);
        if (!tdm && all) {
            Check(IDC_VR_ERRORS, v30 & 0x08);
            Check(IDC_ADVANCE_CONFIG, v30 & 0x01);
        } else {
            EnableItem(IDC_ADVANCE_CONFIG, false);
            EnableItem(IDC_CDA_SUM, false);
            Check(IDC_CDA_AREA, v30 & 0x04);
            Check(IDC_CDA_SUM, v30 & 0x02);
        }
        // The box is worded as a negative, so it shows the inverse of bit 0x10: a set bit means
        // the prompt is on and leaves the box unticked. OnOK turns it round again when it builds
        // the byte.
        if (t <= 9 && most)
            Check(IDC_NO_RELEARN_PROMPT, !(v30 & 0x10));
        else
            ShowItem(IDC_NO_RELEARN_PROMPT, false);
        if (u->GetByte(31) & 0x01) m_bBitLockerSupport = 1;
        if (u->GetByte(25)) m_bSecurityLogging = 1;
    }
    toolbox::SetToggle(*this, IDC_BITLOCKER, m_bBitLockerSupport);
    toolbox::SetToggle(*this, IDC_SECURITY, m_bSecurityLogging);

    const CObjConfig* g = Display();
    // The auto-logout time is kept in byte 20 of the display record, not in the unit's record, and
    // is shown only to a user with all rights.
    if (all && g) SetDlgItemText(IDC_LOGOUT, QString::asprintf("%u", unsigned(g->GetByte(20))));
    if (!all)
        for (int id : {IDC_LOGOUT_LABEL, IDC_LOGOUT, IDC_LOGOUT_UNIT}) ShowItem(id, false);

    ShowItem(IDC_SAVE_GROUP, most);
    ShowItem(IDC_SAVE_TOGGLE, most);
    EnableItem(IDC_SAVE_TOGGLE, most);
    EnableItem(IDC_CHANGE_FILE, true);
    // The file name is filled in only for a user with enough rights and when a save record was
    // handed over; otherwise the toggle simply shows off.
    if (most && m_pSaveCurve) {
        SetDlgItemText(IDC_FILE, QString::fromStdString(m_pSaveCurve->file));
        toolbox::SetToggle(*this, IDC_SAVE_TOGGLE, m_pSaveCurve->option == 1);
    } else {
        toolbox::SetToggle(*this, IDC_SAVE_TOGGLE, false);
    }

    if (g) {
        uint8_t cycles = g->GetByte(21);
        // A stored 0 means that no count was chosen, and a default by machine type is shown
        // instead: 10 for type 20, 5 for type 1. The default is only displayed; the record keeps
        // its 0 until OnCycles stores a number.
        if (cycles == 0) cycles = (t == 2 || t == 12 || t == 20) ? 10 : 5;
        SetDlgItemText(IDC_CYCLES, QString::asprintf("%u", unsigned(cycles)));
    }
    if (all) {
        ShowItem(IDC_DISABLE_CLAMP, true);
        ShowItem(IDC_DISABLE_CDAL, true);
        if (u) {
            Check(IDC_DISABLE_CLAMP, u->TestBits(1, 0x01));
            Check(IDC_DISABLE_CDAL, u->TestBits(1, 0x02));
        }
    }
    // The first number picks a group of flags and the second a bit within it. OnOK uses the same
    // pairs to write the flags back, so both places have to change together.
    if (u) Check(IDC_VERTICAL_ALIGN, u->TestBits(2, 0x01));

    static constexpr std::pair<int, int> kTexts[] = {
        {IDC_TDM_GROUP, 2106},  {IDC_CDA_SUM, 511},        {IDC_CDA_AREA, 2107},     {IDC_ADVANCE_CONFIG, 2108},
        {IDC_VR_ERRORS, 2104},  {IDC_NO_RELEARN_PROMPT, 2102}, {IDC_LOGOUT_LABEL, 2091}, {IDC_LOGOUT_UNIT, 2092},
        {IDC_CYCLES_LABEL, 2088}, {IDC_BITLOCKER_LABEL, 2090}, {IDC_SECURITY_LABEL, 2089}, {IDC_DISABLE_CLAMP, 2109},
        {IDC_DISABLE_CDAL, 2103}, {IDC_VERTICAL_ALIGN, 2105}, {IDC_SAVE_GROUP, 2093},   {IDC_FILE_LABEL, 2094},
        {IDC_CHANGE_FILE, 2095}};
    // Each control passes its present text along with the text number, so the English wording is
    // kept in one place, the constructor.
    for (auto [id, number] : kTexts) SetControlText(id, number, GetDlgItemText(id));
    return true;
}

void CDlgOptions::OnCommand(int id) {
    switch (id) {
    case IDC_LOGOUT: OnLogout(); return;
    case IDC_CYCLES: OnCycles(); return;
    case IDC_BITLOCKER:
        // The two toggles change only a member and the picture; the unit's record follows in OnOK.
        m_bBitLockerSupport = m_bBitLockerSupport ? 0 : 1;
        toolbox::SetToggle(*this, IDC_BITLOCKER, m_bBitLockerSupport);
        return;
    case IDC_SECURITY:
        m_bSecurityLogging = m_bSecurityLogging ? 0 : 1;
        toolbox::SetToggle(*this, IDC_SECURITY, m_bSecurityLogging);
        return;
    case IDC_SAVE_TOGGLE: OnSaveToggle(); return;
    case IDC_CHANGE_FILE: OnChangeFile(); return;
    default: CDlgLangBase::OnCommand(id);
    }
}

// Stores the new time at once and reports it without waiting for OK, so leaving the page another
// way does not take it back. The upper test is against one more than the limit: an entry a
// fraction above kLongestLogout passes, and the cast cuts it back to the limit itself.
void CDlgOptions::OnLogout() {
    CObjConfig* g = Display();
    if (!g) return;
    QString typed;
    double value = 0;
    if (!InvokeShowNumberPad(LanguageText(toolbox::kTextCurrentValue, "Current Value"), QString(), &typed, &value, 1, 0))
        return;
    // The minutes are kept in one byte: a longer time is refused, never wrapped.
    if (value < 0 || value >= kLongestLogout + 1) {
        toolbox::RefuseOutOfRange(*this, 0, kLongestLogout);
        return;
    }
    SetDlgItemText(IDC_LOGOUT, typed);
    g->SetByte(20, uint8_t(value));
    toolbox::SendToHost(UM_CONFIG_CHANGED_OPTIONS, UM_CONFIG_CHANGED_OPTIONS, 0);
}

void CDlgOptions::OnCycles() {
    CObjConfig* g = Display();
    if (!g) return;
    QString typed;
    double value = 0;
    if (!InvokeShowNumberPad(LanguageText(toolbox::kTextCurrentValue, "Current Value"), QString(), &typed, &value, 0, 4))
        return;
    // Unlike the logout time, a count out of range is not refused but moved to the nearest limit,
    // and a fraction is cut off. The number stored is also the number shown, so the operator sees
    // the correction.
    const int cycles = value > kMostCycles ? kMostCycles : value < kFewestCycles ? kFewestCycles : int(value);
    g->SetByte(21, uint8_t(cycles));
    SetDlgItemText(IDC_CYCLES, QString::number(cycles));
    toolbox::SendToHost(UM_CONFIG_CHANGED_OPTIONS, UM_CONFIG_CHANGED_OPTIONS, 0);
}

// Edits the save record in place and marks it as changed, so that OnOK sends it. Switching on with
// no file name fills in the default file; switching off keeps the name for the next time.
void CDlgOptions::OnSaveToggle() {
    if (!m_pSaveCurve) return;
    m_pSaveCurve->option = m_pSaveCurve->option == 0 ? 1 : 0;
    toolbox::SetToggle(*this, IDC_SAVE_TOGGLE, m_pSaveCurve->option == 1);
    if (m_pSaveCurve->option == 1 && m_pSaveCurve->file.empty()) m_pSaveCurve->file = DefaultSaveFile();
    SetDlgItemText(IDC_FILE, QString::fromStdString(m_pSaveCurve->file));
    m_bSaveCurveChanged = 1;
}

void CDlgOptions::OnChangeFile() {
    if (!m_pSaveCurve) return;
    const QString blank, prompt = LanguageText(toolbox::kTextCurrentValue, "Current Value");
    // The variable takes the present name into the keyboard and brings the new one back. When the
    // keyboard reports false, neither the record nor the changed mark is touched.
    QString value = QString::fromStdString(m_pSaveCurve->file);
    if (!InvokeShowKeyboard(&blank, &prompt, &value, 0, 0, 0)) return;
    SetDlgItemText(IDC_FILE, value);
    m_pSaveCurve->file = value.toStdString();
    m_bSaveCurveChanged = 1;
}

// Collects the page into up to three messages. Byte 30 has a mode message of its own that carries
// the new value, the save record goes out as a payload, and the remaining unit settings share one
// message for the whole configuration.
void CDlgOptions::OnOK() {
    bool changed = false;
    if (CObjConfig* u = Unit()) {
        // The byte starts from 0 and takes its bits from five boxes, whether they are visible or
        // not. With CDA Area and CDA Sum ticked and the prompt box left unticked it becomes 0x04 +
        // 0x02 + 0x10 = 0x16.
        uint8_t v30 = 0;
        if (Checked(IDC_CDA_AREA)) v30 |= 0x04;
        if (Checked(IDC_CDA_SUM)) v30 |= 0x02;
        if (Checked(IDC_VR_ERRORS)) v30 |= 0x08;
        if (Checked(IDC_ADVANCE_CONFIG)) v30 |= 0x01;
        if (!Checked(IDC_NO_RELEARN_PROMPT)) v30 |= 0x10;
        if (v30 != u->GetByte(30)) {
            u->SetByte(30, v30);
            toolbox::SendToHost(UM_SEND_MODE, MODE_ADVANCED_CONFIG, v30);
        }
        if (u->GetByte(31) != m_bBitLockerSupport) {
            u->SetByte(31, m_bBitLockerSupport);
            changed = true;
        }
        if (u->GetByte(25) != m_bSecurityLogging) {
            u->SetByte(25, m_bSecurityLogging);
            changed = true;
        }
        // The two lists run in parallel: entry i of the flags belongs to box i. A new flag needs
        // an entry at the same place in both, and the loop bound has to grow with them.
        const std::pair<uint8_t, uint8_t> flags[] = {{1, 0x01}, {1, 0x02}, {2, 0x01}};
        const int boxes[] = {IDC_DISABLE_CLAMP, IDC_DISABLE_CDAL, IDC_VERTICAL_ALIGN};
        for (size_t i = 0; i < 3; ++i) {
            const bool on = Checked(boxes[i]);
            if (u->TestBits(flags[i].first, flags[i].second) != on) {
                u->SetBits(flags[i].first, flags[i].second, on);
                changed = true;
            }
        }
    }
    // The payload is a copy of the save record, so later edits on the page cannot alter a message
    // already handed over. It does not depend on a unit record being there.
    if (m_bSaveCurveChanged && m_pSaveCurve)
        toolbox::SendToHost(UM_SAVE_CURVE_DATA_OPTION, 0, 0, std::make_unique<SaveCurveOptionPayload>(*m_pSaveCurve));
    // This comes after every field has been written, and one message covers all of them however
    // many changed.
    if (changed) toolbox::SendToHost(UM_SEND_CONFIG_ALL, UM_SEND_CONFIG_ALL, 0);
    CDlgLangBase::OnOK();
}

// ---- the administrator options page ----

namespace {

struct LinkMode {
    const char* name;
    int mode;
};
// Listed sorted by name; every use goes through the mode number.
constexpr LinkMode kLinkModes[] = {{"Ethernet", 4}, {"HPX", 1}, {"KELM", 3}, {"OPC", 5}, {"TOVA", 2}};

}  // namespace

CDlgOptionsAdmin::CDlgOptionsAdmin(QWidget* parent) : CDlgLangBase(parent) {
    SetClientSize(320, 260);
    AddControl(IDC_LINK_GROUP, Text("Ethernet Mode:"), QRect(10, 10, 300, 25));
    m_pLinkMode = new QComboBox;
    AddControl(IDC_LINK_MODE, m_pLinkMode, QRect(10, 40, 300, 36));
    AddControl(IDC_CHANNELS_GROUP, Text("Hardware channels:"), QRect(10, 85, 300, 25));
    m_pChannels = new QComboBox;
    AddControl(IDC_CHANNELS, m_pChannels, QRect(10, 115, 300, 36));
    AddControl(IDC_NO_ANALYSIS, new ui::PictureButton, QRect(10, 160, 60, 36));
    AddControl(IDC_NO_ANALYSIS_LABEL, Text("Allow no analysis on curve (CDA-L 0)"), QRect(80, 160, 230, 36));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(110, 200, 100, 55));
    // The activated signal comes only from a choice made by the user. OnListChanged can therefore
    // set a list back from code without being called again.
    connect(m_pLinkMode, &QComboBox::activated, this, [this] { OnListChanged(true); });
    connect(m_pChannels, &QComboBox::activated, this, [this] { OnListChanged(false); });
}

bool CDlgOptionsAdmin::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

CObjConfig* CDlgOptionsAdmin::Unit() const {
    return m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
}

int CDlgOptionsAdmin::ChosenLinkMode() const {
    // The empty selection is tested first because the data of no item converts to 0, which could
    // be taken for a real mode. The callers treat -1 as no change.
    return m_pLinkMode->currentIndex() < 0 ? -1 : m_pLinkMode->currentData().toInt();
}

int CDlgOptionsAdmin::ChosenChannels() const {
    return m_pChannels->currentIndex() < 0 ? -1 : m_pChannels->currentData().toInt();
}

// A mode that is not in the list gives index -1, which clears the selection. A unit holding such a
// mode shows an empty list, and OnOK leaves it as it is unless the user picks an entry.
void CDlgOptionsAdmin::SelectLinkMode(int mode) { m_pLinkMode->setCurrentIndex(m_pLinkMode->findData(mode)); }

void CDlgOptionsAdmin::SelectChannels(int count) { m_pChannels->setCurrentIndex(m_pChannels->findData(count)); }

bool CDlgOptionsAdmin::OnInitDialog() {
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    const CObjConfig* u = Unit();
    for (const LinkMode& m : kLinkModes) m_pLinkMode->addItem(m.name, m.mode);
    m_pChannels->addItem("1 Channel", 1);
    m_pChannels->addItem("2 Channel", 2);
    // The lists must be filled before this, since the selection looks the number up among the
    // items. Without a unit, -1 matches no item and both lists stay empty.
    SelectLinkMode(u ? u->GetByte(8) : -1);
    SelectChannels(u ? u->GetByte(40) : -1);
    SetControlText(IDC_LINK_GROUP, 2112, "Ethernet Mode:");
    SetControlText(IDC_CHANNELS_GROUP, 2113, "Hardware channels:");
    m_bNoAnalysis = u ? u->GetByte(15) : 0;
    toolbox::SetToggle(*this, IDC_NO_ANALYSIS, m_bNoAnalysis);
    return true;
}

// Keeps a pending change of the no-analysis setting from being combined with a new list choice.
// Suppose byte 15 is 0, the toggle was set to 1 and the user now picks two channels: Yes puts the
// toggle back to 0 and keeps the pick, while any other answer returns that list to the value in
// the record.
void CDlgOptionsAdmin::OnListChanged(bool linkList) {
    const CObjConfig* u = Unit();
    if (!u || m_bNoAnalysis == u->GetByte(15)) return;
    const int answer = toolbox::ShowBigMessage(
        "Warning", "No Analysis setting can't be changed at the same time. Undo No Analysis change?",
        toolbox::kButtonsYesNo);
    if (answer == toolbox::kAnswerYes) {
        m_bNoAnalysis = u->GetByte(15);
        toolbox::SetToggle(*this, IDC_NO_ANALYSIS, m_bNoAnalysis);
    } else if (linkList) {
        SelectLinkMode(u->GetByte(8));
    } else {
        SelectChannels(u->GetByte(40));
    }
}

// The counterpart of OnListChanged, asked when the setting is being switched on; switching it off
// raises no question. Each pending list change is put to the user separately, and a refusal
// returns before the toggle moves. A link mode already set back by the first question stays back
// even if the second is refused.
void CDlgOptionsAdmin::OnNoAnalysis() {
    const CObjConfig* u = Unit();
    if (u && m_bNoAnalysis == 0) {
        const int m = ChosenLinkMode(), c = ChosenChannels();
        if (m >= 0 && m != u->GetByte(8)) {
            if (toolbox::ShowBigMessage(LanguageText(603, "Warning"),
                                        LanguageText(2115, "No Analysis setting can't be changed at the same time. "
                                                           "Undo Ethernet Mode change?"),
                                        toolbox::kButtonsYesNo) != toolbox::kAnswerYes)
                return;
            SelectLinkMode(u->GetByte(8));
        }
        if (c >= 0 && c != u->GetByte(40)) {
            if (toolbox::ShowBigMessage(LanguageText(603, "Warning"),
                                        LanguageText(2116, "No Analysis setting can't be changed at the same time. "
                                                           "Undo Hardware Channel change?"),
                                        toolbox::kButtonsYesNo) != toolbox::kAnswerYes)
                return;
            SelectChannels(u->GetByte(40));
        }
    }
    m_bNoAnalysis = m_bNoAnalysis ? 0 : 1;
    toolbox::SetToggle(*this, IDC_NO_ANALYSIS, m_bNoAnalysis);
}

void CDlgOptionsAdmin::OnCommand(int id) {
    if (id == IDC_NO_ANALYSIS) return OnNoAnalysis();
    CDlgLangBase::OnCommand(id);
}

// Works in two stages. The no-analysis setting is compared, stored and sent first; then, if
// neither list differs from the record, the page closes. Otherwise the restore stage below
// describes the change, asks for confirmation and starts the other program.
void CDlgOptionsAdmin::OnOK() {
    CObjConfig* u = Unit();
    if (!u) return CDlgLangBase::OnOK();
    const int m = ChosenLinkMode(), c = ChosenChannels();
    // A list without a selection gives -1 and so never counts as changed.
    const bool modeChanged = m >= 0 && m != u->GetByte(8);
    const bool countChanged = c >= 0 && c != u->GetByte(40);
    if (m_bNoAnalysis != u->GetByte(15)) {
        u->SetByte(15, m_bNoAnalysis);
        toolbox::SendToHost(UM_SEND_CONFIG_ALL, UM_SEND_CONFIG_ALL, 0);
    }
    if (!modeChanged && !countChanged) return CDlgLangBase::OnOK();

    QString text = LanguageText(2079, "All settings except I/O will be reset to default.");
    if (m_bNoAnalysis == 1)
        text += "\n" + LanguageText(2117, "No Analysis setting with be disabled when Ethernet mode or Number of "
                                          "Channel(s) changed. Continue?");
    toolbox::AdminChange change;
    // Whichever of the two values did not change is taken from the record, so the command line
    // describes the complete target state and not just the difference.
    change.linkMode = uint8_t(modeChanged ? m : u->GetByte(8));
    // True when the unit leaves mode 1, enters it or stays in it. Going from 1 to 4 gives action
    // 252, going from 4 to 5 gives 251, and a change of the channel count alone on a unit in mode
    // 1 gives 252 as well.
    const bool hpxInvolved = u->GetByte(8) == 1 || change.linkMode == 1;
    change.action = hpxInvolved ? 252 : 251;
    change.machineType = countChanged ? toolbox::MachineTypeForChannels(u->GetByte(0), uint8_t(c)) : u->GetByte(0);
    // Nothing of the unit's settings changes before the change is confirmed.
    if (toolbox::ShowBigMessage(LanguageText(603, "Warning"), text, toolbox::kButtonsYesNo) != toolbox::kAnswerYes) {
        // A refusal closes the page as cancelled instead of returning to it, so the list choices
        // are dropped.
        EndDialog(ui::IDCANCEL);
        return;
    }
    // On this page the record receives the new mode only when mode 1 is involved. In the other
    // cases the mode travels in the command line alone.
    if (hpxInvolved) u->SetByte(8, change.linkMode);
    const std::string line = toolbox::UnitRestoreCommandLine(*u, change);
    const fs::path program = platform::ProgramFolder() / "UnitRestore";
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be read counts as a missing
    // program. A missing program or a failed start is only traced, and the page still closes
    // through the normal OK path.
    if (fs::exists(program, ec)) {
        // The line is kept before the start is tried, so it is set even when the start fails.
        m_strStarted = line;
        if (!toolbox::StartProgram({program.string(), line})) platform::DebugTrace("Admin options: UnitRestore did not start");
    } else {
        platform::DebugTrace("Admin options: UnitRestore is missing beside the program");
    }
    CDlgLangBase::OnOK();
}
