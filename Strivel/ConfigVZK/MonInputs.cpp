/*
 * Edits the function, channel, logic, timeout and delay of each monitor input in a working copy,
 * m_Rows, and writes that copy to the machine inputs record only on Save. LoadFromConfig has to
 * run before OnInitDialog, because the mode it reads decides which functions the lists start with.
 * After that, OnCommand and the lists' signals pass each edit to a handler that changes one row
 * and marks the page modified through Touched. Functions and channels compete across rows, so what
 * a row may take is worked out from the other rows each time its list opens. Save also adjusts
 * capture, post-analysis, output and unit records that depend on the inputs, and tells the host
 * which of them changed.
 */
#include "Strivel/ConfigVZK/MonInputs.h"

#include <QComboBox>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigMachineIO.h"

using namespace config;

namespace {

constexpr uint32_t kTriggers[] = {MI_IN_TOOL_PULSE, MI_IN_FIRING_PULSE, MI_IN_TOOL_CAPTURE};

// A function list that is filled again each time it opens, and shows the
// row's function again when it closes without a choice.
class CRebuiltList : public QComboBox {
public:
    // Both callbacks may be empty, and each is tested before it is called.
    std::function<void()> onOpen, onClosed;
    // The callback has to come before the base call, so that the popup is laid out from the
    // refilled entries and not from the old ones.
    void showPopup() override {
        if (onOpen) onOpen();
        QComboBox::showPopup();
    }
    // The callback waits for the next pass of the event loop, so a choice that closes the popup
    // can reach ChooseFunction before the row is redrawn. Called at once, it could select the old
    // function while the choice is still being delivered. The list is the timer's context object,
    // so a list destroyed in the meantime gets no call.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (onClosed) QTimer::singleShot(0, this, [this] { if (onClosed) onClosed(); });
    }
};

// Pairs a function code with its language text id and the English text handed over with it. Code
// 0, the disabled input, has no entry because FunctionText deals with it first.
struct FunctionName {
    uint32_t code;
    int textId;
    const char* text;
};
constexpr FunctionName kNames[] = {
    {MI_IN_HOME_PULSE, 1003, "Home Pulse"},   {MI_IN_TOOL_PULSE, 1004, "Tool Pulse"},
    {MI_IN_LEARN_ALL, 137, "Learn All"},      {MI_IN_FIRING_PULSE, 1005, "Firing Pulse"},
    {MI_IN_SEQUENCE, 1006, "Sequence"},       {MI_IN_TOOL_CAPTURE, 1007, "Tool Capture"},
    {MI_IN_BCD1, 1154, "BCD 1"},              {MI_IN_BCD2, 1155, "BCD 2"},
    {MI_IN_BCD3, 1156, "BCD 3"},
};

bool In(uint32_t f, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set)
        if (s == f) return true;
    return false;
}

}  // namespace

// Builds the controls row by row, 70 pixels apart, so the third row starts at y = 210. Control ids
// within a row are a base plus the row number counted from 1, while the row labels step by 2 from
// their base. OnCommand, CheckRange and RefreshRow rely on the same numbering.
CMonInputs::CMonInputs(QWidget* parent, const CLanguageTable* texts) : CDlgConfig(IDD, parent, texts) {
    AddLabel(IDC_HEADING, "MONITOR INPUTS", QRect(10, 5, 300, 25), 20);
    AddLabel(IDC_FUNCTION_LABEL, "FUNCTION", QRect(60, 45, 180, 20));
    AddLabel(IDC_SIG_LABEL, "SIG", QRect(260, 45, 60, 20));
    AddLabel(IDC_LOGIC_LABEL, "LOGIC", QRect(335, 45, 70, 20));
    AddLabel(IDC_TIMEOUT_LABEL, "TIMEOUT", QRect(415, 45, 100, 20));
    AddLabel(IDC_DELAY_LABEL, "DELAY", QRect(530, 45, 100, 20));
    const QFont bold = ui::MakeFont(17, 700, "MS Shell Dlg");
    for (int r = 0; r < kRows; ++r) {
        const int y = 70 + r * 70;
        AddLabel(IDC_ROW_LABEL + 2 * r, QString::number(r + 1), QRect(20, y + 12, 30, 24), 20);
        auto* list = new CRebuiltList;
        list->setFont(bold);
        list->onOpen = [this, r] { OpenList(r); };
        list->onClosed = [this, r] { RefreshRow(r); };
        m_pList[size_t(r)] = list;
        AddControl(IDC_FUNCTION + r + 1, list, QRect(60, y + 5, 185, 38));
        // Sits where the list is and starts hidden; RefreshRow swaps the two when an output uses
        // this input for its fail reset.
        AddLabel(IDC_FAIL_RESET + r + 1, "", QRect(60, y + 12, 185, 24))->hide();
        AddButton(IDC_SIGNATURE + r + 1, "1", QRect(260, y, 60, 48))->setFont(bold);
        AddCheckButton(IDC_LOGIC + r + 1, QRect(335, y, 60, 48));
        AddButton(IDC_TIMEOUT + r + 1, "", QRect(415, y, 100, 48))->setFont(bold);
        AddButton(IDC_DELAY + r + 1, "", QRect(530, y, 100, 48))->setFont(bold);
        // The activated signal comes from a user's choice and not from setCurrentIndex, so
        // RefreshRow can select an entry without starting ChooseFunction again.
        connect(list, &QComboBox::activated, this, [this, r](int index) {
            if (index < 0) return;
            ChooseFunction(r, uint32_t(m_pList[size_t(r)]->itemData(index).toInt()));
        });
    }
}

// The type is byte 0 of the unit settings, and 1 when there are no unit settings.
uint8_t CMonInputs::Type() const {
    const CObjConfig* unit = UnitSettings();
    return unit ? unit->GetByte(0) : 1;
}

// Types 11, 12, 20, 21 and 22 have a fixed count of one or two; for the rest the type number
// itself is the count, so type 3 gives 3 channels.
int CMonInputs::ChannelCount() const {
    const uint8_t t = Type();
    if (t == 12 || t == 20 || t == 22) return 2;
    if (t == 11 || t == 21) return 1;
    return t;
}

bool CMonInputs::OtherHas(int r, std::initializer_list<uint32_t> functions) const { return OthersWith(r, functions) > 0; }

// Row r is left out of the count, so a row's present function never stands in the way of choosing
// it again.
int CMonInputs::OthersWith(int r, std::initializer_list<uint32_t> functions) const {
    int n = 0;
    for (int k = 0; k < kRows; ++k)
        if (k != r && In(m_Rows[size_t(k)].function, functions)) ++n;
    return n;
}

// Tool pulse, firing pulse and tool capture share one allowance: one row for types below 12, two
// from type 12 up. On type 12, one other trigger row still leaves room for this one, and two do
// not.
bool CMonInputs::TriggerUsedUp(int r) const {
    const int n = OthersWith(r, {MI_IN_TOOL_PULSE, MI_IN_FIRING_PULSE, MI_IN_TOOL_CAPTURE});
    return Type() < 12 ? n >= 1 : n >= 2;
}

// Channels count from 0 here; the page shows them from 1. A row on channel c with a function
// outside the given set does not occupy it.
bool CMonInputs::ChannelTaken(int r, int c, std::initializer_list<uint32_t> functions) const {
    for (int k = 0; k < kRows; ++k)
        if (k != r && m_Rows[size_t(k)].channel == c && In(m_Rows[size_t(k)].function, functions)) return true;
    return false;
}

// The disabled entry has one text in an opened list and another in a closed one. A code without a
// name is shown as its number, so an unexpected value in the record stays visible.
QString CMonInputs::FunctionText(uint32_t code, bool opened) const {
    if (code == 0) return opened ? LanguageText(1400, "Disabled") : LanguageText(kTextDisabled, "Disabled");
    for (const FunctionName& n : kNames)
        if (n.code == code) return LanguageText(n.textId, n.text);
    return QString::number(code);
}

// The code travels as item data: findData searches for it and the choice handler reads it back, so
// the displayed text can be in any language.
void CMonInputs::AddItem(int r, uint32_t code) {
    m_pList[size_t(r)]->addItem(FunctionText(code, false), int(code));
}

// Without an inputs record the rows keep the values they have, and without unit settings the input
// mode is 0.
void CMonInputs::LoadFromConfig() {
    if (m_pContainer)
        if (const auto* inputs = dynamic_cast<const CObjConfigMachineInputs*>(m_pContainer->m_spMachineInputs.get()))
            for (int k = 0; k < kRows; ++k) {
                Row& row = m_Rows[size_t(k)];
                row.function = inputs->Function(k);
                row.logic = inputs->Logic(k);
                row.timeout = inputs->Timeout(k);
                row.channel = inputs->Channel(k);
                row.delay = inputs->Delay(k);
            }
    const CObjConfig* unit = UnitSettings();
    m_nInputMode = unit ? unit->GetByte(100) : 0;
}

// Fills each list by type and mode alone, without looking at the other rows. This wider set lets
// RefreshRow find and show a stored function that Offered might hold back because of another row;
// the narrower list is built when the user opens it.
bool CMonInputs::OnInitDialog() {
    const CObjConfig* unit = UnitSettings();
    const uint8_t t = Type();
    const uint8_t m = m_nInputMode;
    for (int r = 0; r < kRows; ++r) {
        QComboBox* list = m_pList[size_t(r)];
        const QSignalBlocker quiet(list);
        list->clear();
        list->addItem(FunctionText(0, false), 0);
        if (unit) {
            if (t == 10 || m != 0) AddItem(r, MI_IN_HOME_PULSE);
            if (t == 1 || t == 10 || t == 11 || t == 12) AddItem(r, MI_IN_TOOL_CAPTURE);
            if (t == 10 || m != 0) AddItem(r, MI_IN_TOOL_PULSE);
        }
        AddItem(r, MI_IN_LEARN_ALL);
        AddItem(r, MI_IN_FIRING_PULSE);
        if (unit && t == 10) {
            AddItem(r, MI_IN_SEQUENCE);
            for (uint32_t b : {MI_IN_BCD1, MI_IN_BCD2, MI_IN_BCD3}) AddItem(r, b);
        } else if (m != 0) {
            for (uint32_t b : {MI_IN_BCD1, MI_IN_BCD2, MI_IN_BCD3}) AddItem(r, b);
        }
        RefreshRow(r);
    }
    Label(IDC_HEADING, 1091, "MONITOR INPUTS");
    Label(IDC_FUNCTION_LABEL, 1040, "FUNCTION");
    Label(IDC_SIG_LABEL, 1039, "SIG");
    Label(IDC_LOGIC_LABEL, 1050, "LOGIC");
    Label(IDC_TIMEOUT_LABEL, 1051, "TIMEOUT");
    Label(IDC_DELAY_LABEL, 1109, "DELAY");
    for (int r = 0; r < kRows; ++r) Label(IDC_ROW_LABEL + 2 * r, 1191 + r, QString::number(r + 1));
    if (IsReadOnly()) SetReadOnly();
    return true;
}

void CMonInputs::SetReadOnly() {
    CDlgConfig::SetReadOnly();
    for (int r = 1; r <= kRows; ++r)
        for (int id : {IDC_LOGIC + r, IDC_FUNCTION + r, IDC_TIMEOUT + r, IDC_SIGNATURE + r}) EnableItem(id, false);
}

// Returns the codes row r may choose now, starting with 0 so that an input can always be disabled.
// The answer depends on the functions in the other rows and goes stale when one of them changes,
// which is why OpenList asks for it at each opening.
std::vector<uint32_t> CMonInputs::Offered(int r) const {
    std::vector<uint32_t> out{0};
    const uint8_t t = Type();
    const uint8_t m = m_nInputMode;
    if (t != 11 && t != 12) {
        // Home pulse and BCD 1 exclude each other across rows, and the test for BCD 1 further down
        // makes the same check from the other side.
        if ((t == 10 || m == 1) && !OtherHas(r, {MI_IN_HOME_PULSE, MI_IN_BCD1})) out.push_back(MI_IN_HOME_PULSE);
        if (!OtherHas(r, {MI_IN_LEARN_ALL})) out.push_back(MI_IN_LEARN_ALL);
    }
    if (t == 10 || m == 1) {
        if (!TriggerUsedUp(r) && !OtherHas(r, {MI_IN_BCD1})) out.push_back(MI_IN_FIRING_PULSE);
    } else if (m != 2) {
        // Each other firing pulse uses up a channel: type 3 with two of them has 3 - 2 = 1 left,
        // so the function is offered. On types 11 and 12 the tool pulse and tool capture rows use
        // channels too, so type 12 with one firing pulse and one tool capture elsewhere has 2 - 1
        // - 1 = 0 and it is not.
        int free = ChannelCount() - OthersWith(r, {MI_IN_FIRING_PULSE});
        if (t == 11 || t == 12) free -= OthersWith(r, {MI_IN_TOOL_PULSE, MI_IN_TOOL_CAPTURE});
        if (free > 0) out.push_back(MI_IN_FIRING_PULSE);
    }
    if (t == 10 && !TriggerUsedUp(r) && m_pContainer) {
        const CObjConfig* capture = m_pContainer->Record(0, CObjConfigContainer::kSlotTime).get();
        if (capture && capture->GetByte(2) != 2) out.push_back(MI_IN_TOOL_PULSE);
    }
    if ((t == 10 || t == 11 || t == 12) && !TriggerUsedUp(r)) out.push_back(MI_IN_TOOL_CAPTURE);
    if (t == 10 || m == 2) {
        // The BCD inputs are given out in order: BCD 2 needs BCD 1 on another row, and BCD 3 needs
        // BCD 2 on another row.
        if (!OtherHas(r, {MI_IN_BCD1, MI_IN_HOME_PULSE, MI_IN_FIRING_PULSE})) out.push_back(MI_IN_BCD1);
        if (!OtherHas(r, {MI_IN_BCD2}) && OtherHas(r, {MI_IN_BCD1})) out.push_back(MI_IN_BCD2);
        if (!OtherHas(r, {MI_IN_BCD3}) && OtherHas(r, {MI_IN_BCD2})) out.push_back(MI_IN_BCD3);
    }
    return out;
}

// Refills the list with what Offered allows and selects the row's function. The old text and code
// are read before clear() because clearing loses them. Opening alone can change the row, since a
// free channel may be assigned below.
void CMonInputs::OpenList(int r) {
    QComboBox* list = m_pList[size_t(r)];
    const QSignalBlocker quiet(list);
    const QString rememberedText = list->currentText();
    const int rememberedCode = list->currentIndex() >= 0 ? list->currentData().toInt() : 0;
    const std::vector<uint32_t> codes = Offered(r);
    list->clear();
    for (uint32_t code : codes) list->addItem(FunctionText(code, true), int(code));
    // The firing pulse takes the lowest channel no other firing pulse uses.
    const uint8_t t = Type();
    if (t != 10 && m_nInputMode != 1 && m_nInputMode != 2 && codes.size() > 1 &&
        std::find(codes.begin(), codes.end(), uint32_t(MI_IN_FIRING_PULSE)) != codes.end()) {
        for (int c = 0; c < ChannelCount(); ++c)
            if (!ChannelTaken(r, c, {MI_IN_FIRING_PULSE})) {
                // Only a real change of channel marks the page modified, so opening a list whose
                // channel already fits does not cause a question about saving.
                if (m_Rows[size_t(r)].channel != c) {
                    m_Rows[size_t(r)].channel = uint8_t(c);
                    m_bModified = 1;
                    m_bSaved = 0;
                }
                break;
            }
    }
    // Only the disabled entry is on offer. A row that had a function gets it back as a second
    // entry, so it can be kept, and nothing is preselected.
    if (list->count() == 1) {
        if (rememberedCode != 0) {
            list->addItem(rememberedText, rememberedCode);
            list->setCurrentIndex(-1);
        } else {
            list->setCurrentIndex(0);
        }
        return;
    }
    // findData gives -1 when the row's function is not among those offered, which leaves the list
    // without a selection.
    list->setCurrentIndex(list->findData(int(m_Rows[size_t(r)].function)));
}

// Stores the chosen function, then brings the row's other values in line with it: a free channel,
// a usable timeout and a logic level the function permits. If every channel is taken, the row
// keeps the one it has.
void CMonInputs::ChooseFunction(int r, uint32_t code) {
    Row& row = m_Rows[size_t(r)];
    row.function = code;
    const uint8_t t = Type();
    if (code == MI_IN_FIRING_PULSE && t < 10) {
        for (int c = 0; c < t; ++c)
            if (!ChannelTaken(r, c, {MI_IN_FIRING_PULSE})) {
                row.channel = uint8_t(c);
                break;
            }
    } else if (t == 11 || t == 12) {
        const int channels = t == 11 ? 1 : 2;
        for (int c = 0; c < channels; ++c)
            if (!ChannelTaken(r, c, {MI_IN_TOOL_PULSE, MI_IN_FIRING_PULSE, MI_IN_TOOL_CAPTURE})) {
                row.channel = uint8_t(c);
                break;
            }
    }
    // Only a timeout of 0 is replaced, so a value entered earlier survives a change of function.
    if ((code == MI_IN_TOOL_PULSE || code == MI_IN_FIRING_PULSE) && row.timeout == 0) row.timeout = 1000;
    if (code == MI_IN_LEARN_ALL && row.timeout == 0) row.timeout = 500;
    if (In(code, {MI_IN_TOOL_PULSE, MI_IN_LEARN_ALL, MI_IN_FIRING_PULSE, MI_IN_TOOL_CAPTURE, MI_IN_BCD1}) &&
        row.logic != 0 && row.logic != 1)
        row.logic = 0;
    // These functions have no logic level: both levels are barred and logic becomes -1, which
    // RefreshRow draws as a button without a picture. The step above turns such a -1 back into 0
    // when a function that needs a level is chosen.
    const bool none = In(code, {MI_IN_SEQUENCE, MI_IN_BCD2, MI_IN_BCD3});
    row.allowed[0] = row.allowed[1] = !none;
    if (none) row.logic = -1;
    EnableItem(IDC_LOGIC + r + 1, code != 0 && !IsReadOnly());
    Touched("Change function for input " + std::to_string(r + 1));
    for (int k = 0; k < kRows; ++k) RefreshRow(k);
    update();
}

// Redraws one row from m_Rows and the outputs record without changing the row, so it can be called
// at any time after the controls exist.
void CMonInputs::RefreshRow(int r) {
    const Row& row = m_Rows[size_t(r)];
    const int n = r + 1;
    const uint8_t t = Type();
    SetDlgItemText(IDC_TIMEOUT + n, QString::asprintf("%d%s", int(row.timeout), "ms"));
    SetDlgItemText(IDC_DELAY + n, QString::asprintf("%d%s", int(row.delay), "ms"));
    auto* logic = Item<ui::PictureButton>(IDC_LOGIC + n);
    if (row.logic == 0 || row.logic == 1) {
        if (const auto images = ui::ImageRes::Load()) logic->SetImage(images.get(), row.logic ? kBitmapLogic1 : kBitmapLogic0);
    } else {
        logic->SetImage(QImage());
    }
    SetDlgItemText(IDC_SIGNATURE + n, QString::asprintf("%d", row.channel + 1));
    // The channel button appears only where a firing pulse, or on type 12 also a tool capture, has
    // a channel to pick.
    const bool sig = (row.function == MI_IN_FIRING_PULSE && ((t < 4 && m_nInputMode == 0) || t == 12 || t == 20 || t == 22)) ||
                     (row.function == MI_IN_TOOL_CAPTURE && t == 12);
    ShowItem(IDC_SIGNATURE + n, sig);
    const CObjConfig* unit = UnitSettings();
    if (unit && unit->GetByte(255) == 1) EnableItem(IDC_SIGNATURE + n, false);

    // An input an output uses for its fail reset shows that in place of its list.
    bool failReset = false;
    // An output names the input that resets it as 100 plus the input number, so 103 means the
    // third input. If several outputs name the same input, the last one decides the label.
    uint32_t resetFunction = 0;
    if (m_pContainer)
        if (const auto* outputs = dynamic_cast<const CObjConfigMachineOutputs*>(m_pContainer->m_spMachineOutputs.get()))
            for (int k = 0; k < CObjConfigMachineOutputs::kOutputs; ++k)
                if (outputs->Get(k, CObjConfigMachineOutputs::kFailReset) == 100 + n) {
                    failReset = true;
                    resetFunction = outputs->Get(k, CObjConfigMachineOutputs::kFunction);
                }
    QComboBox* list = m_pList[size_t(r)];
    if (failReset) {
        ShowItem(IDC_FUNCTION + n, false);
        ShowItem(IDC_FAIL_RESET + n, true);
        if (resetFunction == MI_OUT_FAIL) SetDlgItemText(IDC_FAIL_RESET + n, LanguageText(1114, "Fail Reset"));
    } else {
        const QSignalBlocker quiet(list);
        list->setCurrentIndex(list->findData(int(row.function)));
    }
    // Entry 0 is the disabled one in each list, so index 0 means there is no logic to show.
    const bool logicShown = list->currentIndex() != 0 && row.function != MI_IN_BCD2 && row.function != MI_IN_BCD3;
    ShowItem(IDC_LOGIC + n, logicShown);
    ShowItem(IDC_TIMEOUT + n, row.function == MI_IN_LEARN_ALL || row.function == MI_IN_FIRING_PULSE);
    ShowItem(IDC_DELAY + n, row.function == MI_IN_FIRING_PULSE);
}

// Clearing m_bSaved matters as much as setting m_bModified: after a Save the page stays marked
// modified, and ConfirmSave asks again only because saved is 0.
void CMonInputs::Touched(const std::string& log) {
    m_bModified = 1;
    m_bSaved = 0;
    Log(log);
}

// Flips between 0 and 1, and goes from -1 to 0. A barred level falls back to the other one, and
// with both barred the logic stays at -1.
void CMonInputs::OnLogic(int r) {
    Row& row = m_Rows[size_t(r)];
    const int wanted = row.logic == 0 ? 1 : 0;
    if (row.allowed[wanted]) row.logic = wanted;
    else if (row.allowed[1 - wanted]) row.logic = 1 - wanted;
    else row.logic = -1;
    RefreshRow(r);
    Touched("Change pulse sequence for input " + std::to_string(r + 1));
}

// Moves to the next channel that is free, wrapping at the end: with 3 channels and the row on
// channel 2, it tries 0, then 1, then 2. On type 12 only rows with the same function block a
// channel, elsewhere only firing pulses do.
void CMonInputs::OnSignature(int r) {
    Row& row = m_Rows[size_t(r)];
    const uint8_t t = Type();
    const int count = (t == 12 || t == 20 || t == 22) ? 2 : std::max<int>(1, t);
    int next = row.channel + 1;
    if (next < 0 || next >= count) next = 0;
    // One pass over the range at most: with every channel taken the input keeps its own.
    for (int step = 0; step < count; ++step) {
        const int c = (next + step) % count;
        const bool taken = t == 12 ? ChannelTaken(r, c, {row.function}) : ChannelTaken(r, c, {MI_IN_FIRING_PULSE});
        if (!taken) {
            row.channel = uint8_t(c);
            break;
        }
    }
    SetDlgItemText(IDC_SIGNATURE + r + 1, QString::asprintf("%d", row.channel + 1));
    Touched("Change signature input " + std::to_string(r + 1));
}

// The limits come from the row's function and not from the caller: a timeout may be 50 to 5000 for
// a firing pulse, 50 to 30000 for learn all and 0 to 5000 otherwise; a delay may be 0 to 5000.
// Both ends are allowed, and ids outside these two groups pass unchecked.
bool CMonInputs::CheckRange(int id, double* value, uint8_t, double, double) {
    double lo = 0, hi = 5000;
    if (id > IDC_TIMEOUT && id <= IDC_TIMEOUT + kRows) {
        const uint32_t f = m_Rows[size_t(id - IDC_TIMEOUT - 1)].function;
        if (f == MI_IN_FIRING_PULSE) lo = 50;
        if (f == MI_IN_LEARN_ALL) lo = 50, hi = 30000;
    } else if (!(id > IDC_DELAY && id <= IDC_DELAY + kRows)) {
        return true;
    }
    if (*value < lo || *value > hi) return RefuseRange(lo, hi);
    return true;
}

// When EditValue returns false the row stays as it was and the page is not marked modified.
void CMonInputs::OnNumber(int r, bool timeout) {
    const int id = (timeout ? IDC_TIMEOUT : IDC_DELAY) + r + 1;
    double v = 0;
    if (!EditValue(id, &v, "ms", 0, timeout ? 4 : 0, 0, 0)) return;
    if (timeout) m_Rows[size_t(r)].timeout = uint32_t(v);
    else m_Rows[size_t(r)].delay = uint16_t(v);
    Touched((timeout ? "Change timeout for input " : "Change delay input ") + std::to_string(r + 1));
}

void CMonInputs::OnCommand(int id) {
    for (int r = 0; r < kRows; ++r) {
        const int n = r + 1;
        if (id == IDC_LOGIC + n) return OnLogic(r);
        if (id == IDC_SIGNATURE + n) return OnSignature(r);
        if (id == IDC_TIMEOUT + n) return OnNumber(r, true);
        if (id == IDC_DELAY + n) return OnNumber(r, false);
    }
    if (id == 1234) Save();
}

// Returns true when the page may be left. Two home pulses hold the user here even if nothing was
// edited, because that test comes first. Yes saves and returns the result of Save, No leaves
// without saving, and any other answer stays on the page.
bool CMonInputs::ConfirmSave() {
    int homes = 0;
    for (const Row& row : m_Rows) homes += row.function == MI_IN_HOME_PULSE ? 1 : 0;
    if (homes > 1) {
        ShowBigMessage("Strivel", LanguageText(1122, "Cannot have more than one Home Pulse."), kButtonsOk);
        return false;
    }
    if (!m_bModified || m_bSaved) return true;
    if (const int answer = AskSaveDroppingOnNo(); answer != kAnswerYes) return answer == kAnswerNo;
    Log("Changes saved");
    return Save();
}

// Repeats the home pulse test because OnCommand calls it without going through ConfirmSave. Both
// early returns come before the first write, so a refused save leaves the records untouched.
bool CMonInputs::Save() {
    int homes = 0;
    for (const Row& row : m_Rows) homes += row.function == MI_IN_HOME_PULSE ? 1 : 0;
    if (homes > 1) {
        ShowBigMessage("Strivel", LanguageText(1122, "Cannot have more than one Home Pulse."), kButtonsOk);
        return false;
    }
    auto* inputs = m_pContainer ? dynamic_cast<CObjConfigMachineInputs*>(m_pContainer->m_spMachineInputs.get()) : nullptr;
    if (!inputs) return false;
    constexpr int kChannels = CObjConfigContainer::kChannels;
    std::array<bool, kChannels> marked{};
    bool toolCapture = false;
    // Bit value `from` of a post-analysis record's field 1 becomes bit value `to`.
    auto swap = [this](int c, uint8_t from, uint8_t to) {
        CObjConfig* post = m_pContainer->Record(c, CObjConfigContainer::kSlotPostAnalysis).get();
        if (!post) return false;
        const uint8_t v = post->GetByte(1);
        if (!(v & from)) return false;
        post->SetByte(1, uint8_t((v & ~from) | to));
        return true;
    };
    for (int k = 0; k < kRows; ++k) {
        const Row& row = m_Rows[size_t(k)];
        // The new function goes in first with the record's old logic, timeout and channel, so that
        // TestCondition below already sees it. The full row follows after the test.
        inputs->SetInput(k, row.function, inputs->Logic(k), inputs->Timeout(k), inputs->Channel(k));
        if (row.function == MI_IN_TOOL_CAPTURE) {
            for (int c = 0; c < kChannels; ++c)
                if (m_pContainer->Record(c, CObjConfigContainer::kSlotPostAnalysis)) {
                    swap(c, 2, 4);
                    // Marked even when swap had nothing to move, so the host is told about each
                    // channel that has a post-analysis record.
                    marked[size_t(c)] = true;
                }
            toolCapture = true;
        }
        if (row.function == MI_IN_TOOL_PULSE)
            for (int c = 0; c < kChannels; ++c)
                if (m_pContainer->Record(c, CObjConfigContainer::kSlotPostAnalysis)) {
                    swap(c, 4, 2);
                    marked[size_t(c)] = true;
                }
        for (int c = 0; c < kChannels; ++c) {
            if (inputs->TestCondition(0, uint8_t(c))) continue;
            CObjConfig* capture = m_pContainer->Record(c, CObjConfigContainer::kSlotTime).get();
            if (capture && capture->GetByte(0) == 1) capture->SetByte(0, 0);
        }
        // The low byte is sign-extended, so a logic of -1 passes through 0xFF and arrives as -1
        // again.
        inputs->SetInput(k, row.function, int32_t(int8_t(row.logic & 0xFF)), row.timeout, row.channel);
        inputs->SetDelay(k, row.delay);
    }
    SendToHost(UM_CONFIG_CHANGED_INPUTS, 0);
    for (int c = 0; c < kChannels; ++c) {
        if (marked[size_t(c)]) SendToHost(UM_CONFIG_CHANGED, c);
        // With a tool capture on some input, the rest of this loop must not run: it would move bit
        // 4 back to 2 on unmarked channels and change the capture records.
        if (toolCapture) continue;
        // The test for marked comes first, so swap does not touch a channel the rows have already
        // settled and no channel is announced twice here.
        if (!marked[size_t(c)] && swap(c, 4, 2)) SendToHost(UM_CONFIG_CHANGED, c);
        CObjConfig* capture = m_pContainer->Record(c, CObjConfigContainer::kSlotTime).get();
        if (capture && capture->GetByte(3) == 0) {
            capture->SetByte(3, 1);
            // Only a record that holds the value has anything new to send.
            if (capture->GetByte(3) == 1) SendToHost(UM_CONFIG_CHANGED_CAPTURE_A, c);
        }
    }
    // Read only now, after all rows are in the record. A nonzero value clears the fail reset of
    // the fail outputs and is copied to the unit settings; zero leaves both as they are.
    const uint8_t bcd = inputs->GetByte(115);
    if (bcd != 0) {
        bool changed = false;
        if (auto* outputs = dynamic_cast<CObjConfigMachineOutputs*>(m_pContainer->m_spMachineOutputs.get()))
            for (int k = 0; k < CObjConfigMachineOutputs::kOutputs; ++k)
                if (outputs->Get(k, CObjConfigMachineOutputs::kFunction) == MI_OUT_FAIL &&
                    outputs->Get(k, CObjConfigMachineOutputs::kFailReset) != 0) {
                    outputs->Set(k, CObjConfigMachineOutputs::kFailReset, 0);
                    changed = true;
                }
        if (changed) SendToHost(UM_CONFIG_CHANGED_MACHINE_IO, 0);
        // Everything is sent again only when the unit's value differs, so a repeated save with the
        // same BCD inputs skips it.
        if (CObjConfig* unit = UnitSettings(); unit && unit->GetByte(110) != bcd) {
            unit->SetByte(110, bcd);
            SendToHost(UM_SEND_CONFIG_ALL, 0);
        }
    }
    m_bSaved = 1;
    return true;
}
