// The configuration window's frame: the page column, page changes, closing
// and named sets.

#include "Strivel/ConfigVZK/ConfigVZK.h"

#include <QApplication>
#include <QLabel>

#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Dialogs/ListDialogs.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Strivel/ConfigVZK/KRMSignatureAnalysis.h"
#include "Strivel/ConfigVZK/ClearCounters.h"
#include "Strivel/ConfigVZK/MachineOutputs.h"
#include "Strivel/ConfigVZK/MonInputs.h"
#include "Strivel/ConfigVZK/SigAnalysis.h"
#include "Strivel/ConfigVZK/SigCapture1.h"
#include "Strivel/ConfigVZK/MultiReference.h"
#include "Strivel/ConfigVZK/PartFile.h"
#include "Strivel/ConfigVZK/SigCapture2.h"
#include "Strivel/ConfigVZK/SigLearn.h"

using namespace config;

namespace {

constexpr int kLanguageFilter = 10;
// LeavePage recognises pages by these template numbers and casts to CDlgMultiReference on the
// second, so they must match the numbers those dialogs report.
constexpr int kPartFileTemplate = 550;
constexpr int kMultiReferenceTemplate = 543;
constexpr int kAnswerOk = 1;
// Sent in place of the part profile's save options when the named set holds I/O settings.
constexpr ui::LPARAM kIoSettingsOptions = 100;

// One button of the page column. The machine fields apply in machine mode; a machine bitmap of 0
// belongs to a button that ApplyButtonRules hides there, and a null log text writes no entry.
struct PageButton {
    int id;
    int bitmap, machineBitmap;
    const char* text;
    const char* log;
    const char* machineLog;
};
// The row order is the order on screen. With a step of 57 from a top of 5, Learn sits at 5,
// Capture at 62 and Close, the eighth, at 404.
constexpr PageButton kButtons[] = {
    {CConfigVZK::IDC_LEARN, 137, 5099, "Learn", "Signature Learn settings", "Machine Output settings"},
    {CConfigVZK::IDC_CAPTURE, 5017, 5098, "Capture", "Signature Capture settings", "Machine Input settings"},
    {CConfigVZK::IDC_CAPTURE_TYPE, 5018, 0, "Capture type", "Signature Capture settings", nullptr},
    {CConfigVZK::IDC_ANALYSIS, 145, 0, "Analysis", "Signature Analysis settings", nullptr},
    {CConfigVZK::IDC_MULTI_REFERENCE, 5113, 0, "Multi-ref", "Multi-reference settings", nullptr},
    {CConfigVZK::IDC_COUNTERS, 5112, 0, "Counters", "Clear Counter settings", nullptr},
    {CConfigVZK::IDC_PART_FILE, 5115, 5115, "Part file", "Part Profile options and savings", "Part Profile options and savings"},
    {CConfigVZK::IDC_CLOSE, 154, 154, "Close", nullptr, nullptr},
};
constexpr int kButtonTop = 5;
constexpr int kButtonHeight = 57;
constexpr int kButtonWidth = 74;

}  // namespace

// Creates the buttons with text captions and registers the message handlers. Pictures, hidden
// buttons and the window size wait for OnInitDialog, because they depend on the mode and the
// records set after construction.
CConfigVZK::CConfigVZK() {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetBackgroundColour(DialogBackgroundColour());
    setFont(ui::PointFont(90, "MS Shell Dlg"));
    int y = kButtonTop;
    for (const PageButton& b : kButtons) {
        AddControl(b.id, new ui::PictureButton(b.text), QRect(3, y, kButtonWidth, kButtonHeight - 3));
        y += kButtonHeight;
    }
    ui::MessageMap& map = Messages();
    // Takes the names out of the payload by moving them, for OnSaveNamedSet to check a new name
    // against. A message with a different payload leaves the previous list in place.
    auto names = [this](ui::Message& m) -> ui::LRESULT {
        if (auto* list = dynamic_cast<ConfigNamesPayload*>(m.payload.get()))
            m_pStoredNames = std::make_unique<std::vector<std::string>>(std::move(list->names));
        return 0;
    };
    map.On(UM_PART_NAME_LIST, names);
    map.On(UM_IO_NAME_LIST, names);
    // A missing payload is treated as an empty list, so the user is told that nothing is stored
    // instead of seeing no reaction.
    map.On(UM_IO_NAME_LIST_TO_LOAD, [this](ui::Message& m) -> ui::LRESULT {
        auto* list = dynamic_cast<ConfigNamesPayload*>(m.payload.get());
        OnListIoSettings(list ? std::move(list->names) : std::vector<std::string>{});
        return 0;
    });
    // Writes the same byte 4 of the learn record that the counters page loads its switch from,
    // then marks the configuration as changed so that Close can offer to update the loaded set.
    map.On(UM_CFG_CLEAR_ON_LEARN, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pContainer)
            if (CObjConfig* learn = m_pContainer->Record(0, CObjConfigContainer::kSlotLearn).get())
                learn->SetByte(4, uint8_t(m.wParam));
        m_bChanged = 1;
        SendToHost(UM_CONFIG_CHANGED_LEARN, 0);
        return 0;
    });
    map.On(UM_CFG_CLEAR_COUNTERS, [](ui::Message& m) -> ui::LRESULT {
        // wParam 0 means all channels; otherwise it counts from 1, so 1 gives channel 0 and 2
        // gives channel 1.
        const ui::LPARAM channel = m.wParam == 0 ? kAllChannels : ui::LPARAM(m.wParam - 1);
        SendToHost(UM_CLEAR_CHANNEL_DATA, channel);
        SendToHost(UM_CLEAR_COUNTERS, channel);
        return 0;
    });
    map.On(UM_CFG_SAVE_SET, [this](ui::Message& m) -> ui::LRESULT {
        OnSaveNamedSet(uint8_t(m.wParam));
        return 0;
    });
    map.On(UM_CFG_COUNTER_BUTTON, [this](ui::Message& m) -> ui::LRESULT {
        if (m_pContainer)
            if (CObjConfig* gui = m_pContainer->Record(0, CObjConfigContainer::kSlotGUI).get()) gui->SetByte(0, uint8_t(m.wParam));
        m_bChanged = 1;
        SendToHost(UM_CONFIG_CHANGED_OPTIONS, 0);
        return 0;
    });
}

CConfigVZK::~CConfigVZK() {
    // The page goes first, while the language table it was given a pointer to still exists. The
    // closing entry must be written before the change log is released, since Log does nothing
    // without one.
    m_pCurrentPage.reset();
    Log("Config closed");
    m_pStoredNames.reset();
    m_spChangeLog.reset();
}

void CConfigVZK::Log(const std::string& text) const {
    if (m_spChangeLog) m_spChangeLog->Write(text);
}

void CConfigVZK::LoadLanguage() { LoadLanguageTable(&m_LanguageTexts, kLanguageFilter); }

// Returns 0 when there is no unit record, so none of the type rules for the buttons apply then.
uint8_t CConfigVZK::MachineTypeCode() const {
    const CObjConfig* unit = m_pContainer ? m_pContainer->m_spConfigDevice.get() : nullptr;
    return unit ? unit->GetByte(0) : 0;
}

// Runs the window modally: the call returns only when the dialog has ended, with the dialog's
// result.
int32_t CConfigVZK::Setup(CObjConfigContainer* container, int32_t channel, const uint8_t* enable,
                          const stLoggedUserBlock* user, uint8_t accessMode) {
    CMyConfigBase::Setup(container, channel, enable, user, accessMode);
    Log("Config opened");
    return DoModal();
}

// Does the same preparation as Setup but without the modal loop or an enable table, by calling
// OnInitDialog directly.
void CConfigVZK::Prepare(CObjConfigContainer* container, int32_t channel, const stLoggedUserBlock* user,
                         uint8_t accessMode) {
    CMyConfigBase::Setup(container, channel, nullptr, user, accessMode);
    OnInitDialog();
}

bool CConfigVZK::OnInitDialog() {
    // Prepare may already have done this work; a second pass would move the window and open the
    // first page again.
    if (m_bPrepared) return true;
    m_bPrepared = true;
    // Must come before the button rules and the first page, which both use the channel to reach
    // records.
    if (m_nChannel < 0 || m_nChannel >= kChannels) m_nChannel = 0;
    // The wide layout is used in machine mode or when index 1 has a post-analysis record.
    m_bWide = m_bMachineMode || (m_pContainer && m_pContainer->Record(1, CObjConfigContainer::kSlotPostAnalysis));
    QPoint origin(0, 0);
    // The window is placed relative to the active view's window, or to the screen origin without
    // one. With that window at (100, 50), the wide layout opens at (123, 55) and the narrow one at
    // (165, 55).
    if (QObject* view = ui::ActiveView())
        if (auto* w = qobject_cast<QWidget*>(view)) origin = w->window()->geometry().topLeft();
    SetClientSize(m_bWide ? kWideWidth : kNarrowWidth, kHeight);
    move(origin.x() + (m_bWide ? 23 : 65), origin.y() + 5);
    if (const auto images = ui::ImageRes::Load())
        for (const PageButton& b : kButtons) {
            auto* button = Item<ui::PictureButton>(b.id);
            button->SetImage(images.get(), m_bMachineMode ? b.machineBitmap : b.bitmap);
            if (button->HasImage()) button->setText(QString());  // the picture carries the label
        }
    ApplyButtonRules();
    // The texts have to be loaded before the first page opens, because the page is handed this
    // table for its labels.
    LoadLanguage();
    OpenPage(IDC_LEARN);
    return true;
}

// The rules add up: each one hides or disables and none turns a button back on, so their order
// does not matter. For example, type 21 with access mode 1 loses Multi-ref, has Counters and Part
// file disabled, and also Capture type if the channel has a distance record.
void CConfigVZK::ApplyButtonRules() {
    const uint8_t type = MachineTypeCode();
    if (m_bMachineMode)
        for (int id : {IDC_CAPTURE_TYPE, IDC_ANALYSIS, IDC_MULTI_REFERENCE, IDC_COUNTERS}) ShowItem(id, false);
    if (m_nAccessMode == 1 || m_nAccessMode == 2)
        for (int id : {IDC_COUNTERS, IDC_PART_FILE}) EnableItem(id, false);
    // Together with the rule above, this leaves Close as the only enabled button in access mode 2.
    if (m_nAccessMode == 2)
        for (int id : {IDC_ANALYSIS, IDC_CAPTURE, IDC_CAPTURE_TYPE, IDC_LEARN, IDC_MULTI_REFERENCE, IDC_PART_FILE})
            EnableItem(id, false);
    if (type == 11 || type == 12) ShowItem(IDC_LEARN, false);
    if ((type == 21 || type == 22) && m_pContainer && m_pContainer->Record(m_nChannel, CObjConfigContainer::kSlotDistance))
        EnableItem(IDC_CAPTURE_TYPE, false);
    if (type > 1) ShowItem(IDC_MULTI_REFERENCE, false);
}

bool CConfigVZK::OnEraseBkgnd(ui::DeviceContext& dc) {
    dc.FillSolidRect(rect(), DialogBackgroundColour());
    dc.FillSolidRect(kColumnLineX, 0, 3, height(), QColor(0, 0, 0));
    return true;
}

// Creates the page object for a button, or null for an id without a page. It is not yet loaded or
// shown; OpenPage does that. In machine mode the Learn and Capture buttons lead to the machine
// interface and the monitor inputs instead.
std::unique_ptr<CDlgConfig> CConfigVZK::MakePage(int id) {
    const CLanguageTable* texts = &m_LanguageTexts;
    const uint8_t type = MachineTypeCode();
    switch (id) {
    case IDC_CAPTURE_TYPE: {
        auto page = std::make_unique<CSigCapture2>(this, texts);
        page->m_bPageFlag = m_bLogPlayerMode;
        page->m_pSystemControl = m_pSystemControl;
        return page;
    }
    case IDC_ANALYSIS: {
        // The unit record is tested as well as the type, since a missing record also reads as type
        // 0. Type 5 gets the KRM page, type 12 the general one, and no record the general one too.
        const bool krm = m_pContainer && m_pContainer->m_spConfigDevice && (type < 10 || type == 21 || type == 22);
        if (krm) {
            auto page = std::make_unique<CDlgKRMSignatureAnalysis>(this, texts);
            page->m_bShowBasic = 1;
            return page;
        }
        return std::make_unique<CSigAnalysis>(this, texts, m_LoadedSet.methods);
    }
    case IDC_LEARN:
        return m_bMachineMode ? std::unique_ptr<CDlgConfig>(std::make_unique<CDlgMachineInterface>(this, texts))
                              : std::unique_ptr<CDlgConfig>(std::make_unique<CSigLearn>(this, texts));
    case IDC_CAPTURE:
        return m_bMachineMode ? std::unique_ptr<CDlgConfig>(std::make_unique<CMonInputs>(this, texts))
                              : std::unique_ptr<CDlgConfig>(std::make_unique<CSigCapture1>(this, texts));
    case IDC_MULTI_REFERENCE: return std::make_unique<CDlgMultiReference>(this, texts);
    case IDC_COUNTERS: return std::make_unique<CDlgClearCounters>(this, texts);
    case IDC_PART_FILE: return std::make_unique<CDlgPartFile>(this, texts, !m_bMachineMode);
    default: return nullptr;
    }
}

void CConfigVZK::PlacePage(CDlgConfig& page, int id) {
    const bool machinePage = m_bMachineMode && (id == IDC_LEARN || id == IDC_CAPTURE);
    page.setGeometry(kPageOffsetX, kPageTop, (m_bWide || machinePage) ? kWidePage : kNarrowPage, CDlgConfig::kPageHeight);
}

// Replaces the current page. False means no new page was opened; when the old page refuses to be
// left, it stays open as it was.
bool CConfigVZK::OpenPage(int id) {
    // Tested before LeavePage, so a press that leads nowhere does not make the current page ask
    // about saving.
    if (id == IDC_COUNTERS && !(m_pContainer && m_pContainer->m_spConfigDevice)) return false;
    if (!LeavePage()) return false;
    std::unique_ptr<CDlgConfig> left = std::move(m_pCurrentPage);
    for (const PageButton& b : kButtons)
        if (b.id == id) {
            const char* log = m_bMachineMode ? b.machineLog : b.log;
            if (log) Log(log);
        }
    std::unique_ptr<CDlgConfig> page = MakePage(id);
    if (!page) return false;
    if (id == IDC_COUNTERS) left.reset();
    // Container, channel and user must be set before LoadFromConfig, which reads the records
    // through them. Loading in turn comes before Create, because a page such as the counters page
    // fills its controls from the loaded members.
    page->SetContainer(m_pContainer);
    if (m_nChannel >= 0 && m_nChannel < kChannels) page->SetChannel(m_nChannel);
    page->SetUserBlock(m_pUserBlock);
    if (m_pContainer && (id == IDC_CAPTURE || id == IDC_CAPTURE_TYPE || id == IDC_MULTI_REFERENCE))
        page->TakeContainerCopy(*m_pContainer);
    page->LoadFromConfig();
    page->SetSecurityLog(m_spChangeLog);
    if (m_nAccessMode != 0) page->SetReadOnly();
    PlacePage(*page, id);
    page->Create();
    page->show();
    m_pCurrentPage = std::move(page);
    m_nCurrentButton = id;
    left.reset();  // only now, so that the screen never shows an empty area
    return true;
}

// Gives the current page its chance to save and notes whether it changed anything. Returns false
// when the page must stay open; both OpenPage and Close then stop.
bool CConfigVZK::LeavePage() {
    if (!m_pCurrentPage) return true;
    CDlgConfig& page = *m_pCurrentPage;
    // The modified flag is read on both sides of ConfirmSave, so a change counts whether that call
    // clears the flag or sets it. The part file page is left out: its flag does not mark the
    // configuration as changed.
    if (page.TemplateId() != kPartFileTemplate && page.IsModified()) m_bChanged = 1;
    if (!page.ConfirmSave()) return false;
    if (page.TemplateId() != kPartFileTemplate && page.IsModified()) m_bChanged = 1;
    if (page.TemplateId() == kMultiReferenceTemplate && page.IsModified()) {
        // Multiple references make room for the second reference's column.
        const bool on = static_cast<CDlgMultiReference&>(page).m_nMode != 0;
        // 42 is the difference between the two opening offsets, 65 and 23, so switching the mode
        // on or off brings the window to where the matching layout would have opened.
        move(x() + (on ? -42 : 42), y());
        SetClientSize(on ? kWideWidth : kNarrowWidth, kHeight);
        // Cleared so that the same change cannot shift the window by another 42 pixels.
        page.SetModified(false);
    }
    return true;
}

void CConfigVZK::SendPartProfileCommand(const std::string& name, ui::LPARAM options) {
    SendToHost(UM_PART_PROFILE_COMMAND, 0, options, std::make_unique<ConfigTextPayload>(name));
}

// Returns true only after the user agreed and the command was sent. Clearing the changed flag is
// left to the caller.
bool CConfigVZK::AskUpdatePartProfile() {
    CDlgMsg box;
    box.SetMessage(QString::fromStdString(LanguageText(&m_LanguageTexts, 191, "Do you want to update Part Profile") + " " +
                                          m_LoadedSet.name + "?"),
                   12);
    if (box.DoModal() != kAnswerOk) return false;
    SendPartProfileCommand(m_LoadedSet.name, m_LoadedSet.saveOptions);
    Log("Part Profile updated " + m_LoadedSet.name);
    return true;
}

bool CConfigVZK::AskUpdateIoSettings() {
    CDlgMsg box;
    box.SetMessage(QString::fromStdString(LanguageText(&m_LanguageTexts, 1163, "Do you want to update I/O settings") + " " +
                                          m_LoadedSet.name + "?"),
                   12);
    if (box.DoModal() != kAnswerOk) return false;
    SendPartProfileCommand(m_LoadedSet.name, kIoSettingsOptions);
    Log("IO Settings updated " + m_LoadedSet.name);
    return true;
}

// Leaving the page comes first because it can still set m_bChanged, and a refusal keeps the window
// open. The update question appears only if something changed and a named set is loaded. If the
// user declines it, the host gets the command with an empty name and options 0.
void CConfigVZK::Close() {
    if (!LeavePage()) return;
    m_pCurrentPage.reset();
    if (m_bChanged && !m_LoadedSet.name.empty()) {
        const bool updated = m_bMachineMode ? AskUpdateIoSettings() : AskUpdatePartProfile();
        if (!updated) SendPartProfileCommand(std::string(), 0);
    }
    EndDialog(ui::IDOK);
}

// First offers to update the loaded set, and on OK is done. Otherwise it asks for a name, confirms
// an overwrite and saves under that name. The options argument is used only for part profiles.
void CConfigVZK::OnSaveNamedSet(uint8_t saveOptions) {
    if (!m_bMachineMode) {
        // Stored before the question, because AskUpdatePartProfile sends these options with the
        // command.
        m_LoadedSet.saveOptions = saveOptions;
        if (!m_LoadedSet.name.empty() && AskUpdatePartProfile()) {
            m_bChanged = 0;
            return;
        }
    } else if (!m_LoadedSet.name.empty() && AskUpdateIoSettings()) {
        m_bChanged = 0;
        return;
    }
    // Asks for the stored names, which arrive through the name list handler in m_pStoredNames. If
    // no list has come by the time the name is entered, the duplicate check is skipped.
    if (m_bMachineMode)
        SendToHost(UM_REQUEST_IO_LIST, 0, 0, nullptr);
    else
        SendToHost(UM_REQUEST_PART_OR_IO_LIST, 0, 0, nullptr);
    const QString blank = QString::fromStdString(LanguageText(&m_LanguageTexts, 154, "Error: Blank value not supported."));
    const QString prompt = QString::fromStdString(m_bMachineMode ? LanguageText(&m_LanguageTexts, 1164, "Enter I/O settings name")
                                                                 : LanguageText(&m_LanguageTexts, 1233, "Enter Part Profile name"));
    QString typed;
    if (!InvokeShowKeyboard(&blank, &prompt, &typed, 0, 0, 20)) return;
    const std::string name = typed.toStdString();
    if (m_pStoredNames)
        for (const std::string& stored : *m_pStoredNames) {
            // The comparison is exact, so "Press1" and "press1" count as different names. Any
            // answer but yes to the overwrite question abandons the save and keeps the loaded
            // name.
            if (stored != name) continue;
            const std::string title = m_bMachineMode ? LanguageText(&m_LanguageTexts, 1183, "I/O Settings")
                                                     : LanguageText(&m_LanguageTexts, 1118, "Part Profile");
            const std::string text = title + " '" + name + "' " + LanguageText(&m_LanguageTexts, 1119, "already exists. Overwrite?");
            if (ShowBigMessage(QString::fromStdString(LanguageText(&m_LanguageTexts, 149, "Error")), QString::fromStdString(text),
                               kButtonsYesNo) != kAnswerYes)
                return;
        }
    // The new name becomes the loaded set, so the next save offers to update this one. With the
    // changed flag cleared, Close asks again only after a further change.
    m_LoadedSet.name = name;
    SendPartProfileCommand(name, m_bMachineMode ? kIoSettingsOptions : m_LoadedSet.saveOptions);
    m_bChanged = 0;
    Log((m_bMachineMode ? "IO Settings saved to " : "Part Profile saved to ") + name);
}

// Lets the user pick a stored I/O set and asks the host to load it. The loaded set's name is not
// changed here; it only supplies the "Currently loaded" line.
void CConfigVZK::OnListIoSettings(std::vector<std::string> names) {
    const QString caption = QString::fromStdString(LanguageText(&m_LanguageTexts, 1183, "I/O Settings"));
    if (names.empty()) {
        ShowBigMessage(caption, QString::fromStdString(LanguageText(&m_LanguageTexts, 1184, "No i/o settings stored")), kButtonsOk);
        return;
    }
    QStringList list;
    for (const std::string& n : names) list.push_back(QString::fromStdString(n));
    CDlgListbox dialog;
    QString line;
    if (!m_LoadedSet.name.empty())
        line = QString::fromStdString(LanguageText(&m_LanguageTexts, 661, "Currently loaded") + " - " + m_LoadedSet.name);
    dialog.SetContent(QString::fromStdString(LanguageText(&m_LanguageTexts, 1168, "Select i/o setting to load")), line, &list);
    if (dialog.DoModal() != kAnswerOk) return;
    const QString chosen = dialog.m_strSelected;
    // OK without a selection sends nothing, so the host never receives a load command with an
    // empty name.
    if (chosen.isEmpty()) return;
    SendToHost(UM_SEND_GENERIC_COMMAND, GEN_PART_IO_LOAD, 0, std::make_unique<ConfigTextPayload>(chosen.toStdString()));
}

void CConfigVZK::OnCommand(int id) {
    // Close has a row in the button table but no page, so it is handled before the table search.
    // Ids outside the table are ignored.
    if (id == IDC_CLOSE) return Close();
    for (const PageButton& b : kButtons)
        if (b.id == id) {
            OpenPage(id);
            return;
        }
}
