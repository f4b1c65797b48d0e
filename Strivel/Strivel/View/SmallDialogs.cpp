/*
 * Builds the main view's small dialogs in code and runs their behaviour. Constructors place the
 * controls; OnInitDialog then reads the public members, so the owner must fill those in before the
 * window is opened. The input wait polls the caller's bytes by timer and closes itself when none
 * is set. The box information and command log dialogs report their closing to the active view, the
 * help pictures to their parent. Both picture windows share one path: ReadPicture loads the file,
 * FitPicture computes the size and ShowScaled puts the result in the label.
 */
#include "Strivel/Strivel/View/SmallDialogs.h"

#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <fstream>

#include "Platform/Module.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigContainer.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/HPXLink.h"

namespace {

// A picture read from a file, or a null image.
QImage ReadPicture(const std::filesystem::path& path) {
    // The error_code overload keeps a bad path from throwing; a missing file gives a null image,
    // which ShowScaled handles.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    QImageReader reader(QString::fromStdString(path.string()));
    return reader.read();
}

void ShowScaled(QLabel* label, const QImage& picture, QSize shown) {
    if (!label) return;
    if (picture.isNull()) {
        // Clearing removes the previous picture, so an unreadable file does not leave the old one
        // on show.
        label->clear();
        return;
    }
    // The aspect ratio can be ignored here because FitPicture has already worked out a size with
    // the picture's proportions.
    const QImage image = shown == picture.size()
                             ? picture
                             : picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(QPixmap::fromImage(image));
}

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which plain char can give for non-ASCII letters.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// WM_CLOSE posted to the window itself.
void PostClose(QWidget* window) {
    // The queued call runs from the event loop, so the timer or command handler that asked for the
    // close returns first.
    QMetaObject::invokeMethod(window, [window] { window->close(); }, Qt::QueuedConnection);
}

}  // namespace

// Example with fit and box both 500 by 375: a 1000 by 500 picture gives min(0.5, 0.75) = 0.5 and
// is shown at 500 by 250. An empty picture gives an invalid QSize, and the early return also
// avoids a division by zero.
QSize FitPicture(QSize picture, QSize fit, QSize box) {
    if (picture.width() <= 0 || picture.height() <= 0) return {};
    if (picture.width() <= fit.width() && picture.height() <= fit.height()) return picture;
    const double scale = std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
    return {int(picture.width() * scale), int(picture.height() * scale)};
}

// ---- input wait ---------------------------------------------------------------------

CDlgInputReset::CDlgInputReset(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Waiting for Input");
    SetBackgroundColour(DialogBackgroundColour());
    AddControl(IDC_WAITING, new QLabel("Waiting for", this), QRect(10, 10, 200, 30));
    for (int k = 0; k < 4; ++k)
        AddControl(IDC_INPUT1 + k, new QLabel(QString("Input %1").arg(k + 1), this), QRect(10, 45 + 35 * k, 200, 30));
    AddControl(IDC_OVERRIDE, new QPushButton("Override", this), QRect(220, 150, 110, 40));
    SetClientSize(340, 200);
}

bool CDlgInputReset::OnInitDialog() {
    for (int k = 0; k < 4; ++k) ShowItem(IDC_INPUT1 + k, false);
    const QFont font = ui::MakeFont(14, ui::FW_NORMAL, "MS Shell Dlg");
    // The loop relies on consecutive ids: the four inputs are 1119 to 1122 and the "Waiting for"
    // label is 1123. Renumbering one of them breaks it.
    for (int id = IDC_INPUT1; id <= IDC_WAITING; ++id) GetDlgItem(id)->setFont(font);
    if (m_bSound) {
        // The first beep comes after 100 ms and its timer then stops itself; the other timer
        // repeats every second.
        SetTimer(kTimerFirstBeep, 100);
        SetTimer(kTimerBeep, 1000);
    }
    SetTimer(kTimerInputs, 100);
    SetTimer(kTimerOverride, 500);
    SetTimer(kTimerForeground, 500);
    // Called once here so that the button is right from the start; the 500 ms timer repeats it, so
    // m_bOverrideAllowed may change while the dialog is open.
    ShowOverride();
    SetTopmost(true);
    return true;
}

void CDlgInputReset::ShowOverride() {
    EnableItem(IDC_OVERRIDE, m_bOverrideAllowed != 0);
    ShowItem(IDC_OVERRIDE, m_bOverrideAllowed != 0);
}

void CDlgInputReset::OnTimer(int id) {
    switch (id) {
    case kTimerFirstBeep:
        KillTimer(kTimerFirstBeep);
        [[fallthrough]];
    case kTimerBeep:
        if (m_fnBeep) m_fnBeep();
        return;
    case kTimerInputs: {
        // A null m_pWaiting counts as nothing waiting, so the dialog closes on the first tick. The
        // bytes belong to the owner and must outlive the dialog, since they are read again every
        // 100 ms.
        const bool any = m_pWaiting && std::any_of(m_pWaiting, m_pWaiting + 4, [](uint8_t b) { return b != 0; });
        if (!any) {
            PostClose(this);
            return;
        }
        for (int k = 0; k < 4; ++k) ShowItem(IDC_INPUT1 + k, m_pWaiting[k] != 0);
        return;
    }
    case kTimerOverride: ShowOverride(); return;
    case kTimerForeground:
        // Without the callback the dialog brings itself to the front on every tick. With it, the
        // dialog stays back as long as the updater reports itself open.
        if (!m_fnUpdaterOpen || !m_fnUpdaterOpen()) {
            raise();
            activateWindow();
        }
        return;
    default: return;
    }
}

void CDlgInputReset::OnCommand(int id) {
    if (id == IDC_OVERRIDE) {
        // The view is told by message and the dialog closes without waiting for an answer. Without
        // m_pView the button just closes the dialog.
        if (m_pView) ui::PostMessage(m_pView, UM_INPUT_OVERRIDE, 0, 0);
        PostClose(this);
        return;
    }
    ui::Dialog::OnCommand(id);
}

// ---- acquisition box information -------------------------------------------------------

CDlgVexumDAQ::CDlgVexumDAQ(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Vexum DAQ Info");
    SetBackgroundColour(QColor(215, 230, 249));
    AddControl(IDC_DEBUG_LOGGING, new QCheckBox("Debug Logging", this), QRect(10, 10, 220, 25));
    AddControl(IDC_SHOW_EXCEPT_DATA, new QCheckBox("Show messages except Data", this), QRect(10, 40, 220, 25));
    AddControl(IDC_SHOW_ERRORS, new QCheckBox("Show only messages with errors", this), QRect(10, 70, 220, 25));
    AddControl(IDC_LIST, new QListWidget(this), QRect(10, 100, 330, 150));
    AddControl(ui::IDOK, new QPushButton("OK", this), QRect(250, 260, 90, 30));
    SetClientSize(350, 300);
}

bool CDlgVexumDAQ::OnInitDialog() {
    // These three controls are shown but disabled, which leaves Debug Logging as the one setting
    // that can be changed here.
    for (int id : {IDC_SHOW_EXCEPT_DATA, IDC_SHOW_ERRORS, IDC_LIST}) EnableItem(id, false);
    // The box's check state follows the stored value, never its own click.
    auto* box = Item<QCheckBox>(IDC_DEBUG_LOGGING);
    box->setCheckable(true);
    const CObjConfig* unit = m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
    const uint8_t value = unit ? unit->GetByte(kItemDebugLogging) : 0;
    // A stored value replaces the member when it is nonzero. With a stored zero, or no device
    // record, the member keeps what the owner set, and the box shows that.
    if (value != 0) m_nDebugLogging = value;
    box->setChecked(m_nDebugLogging != 0);
    return true;
}

void CDlgVexumDAQ::OnCommand(int id) {
    if (id == IDC_DEBUG_LOGGING) {
        // The click toggles between 0 and 2, and any other nonzero value goes to 0 first. A stored
        // 1 therefore shows as checked, and the next clicks give 0, then 2.
        m_nDebugLogging = m_nDebugLogging == 0 ? 2 : 0;
        Item<QCheckBox>(IDC_DEBUG_LOGGING)->setChecked(m_nDebugLogging != 0);
        if (m_pConfigContainer && m_pConfigContainer->m_spConfigDevice)
            m_pConfigContainer->m_spConfigDevice->SetByte(kItemDebugLogging, m_nDebugLogging);
        // The record is changed before this message goes out, so a handler that reads the record
        // finds the new value.
        if (QObject* view = ui::ActiveView()) ui::SendMessage(view, UM_SEND_CONFIG_ALL, UM_SEND_CONFIG_ALL, 0);
        return;
    }
    if (id == ui::IDOK || id == ui::IDCANCEL) {
        if (QObject* view = ui::ActiveView()) ui::PostMessage(view, UM_DAQ_INFO_CLOSED, 0, 0);
        // OK and Cancel end the same way, with IDOK, because the logging choice has already been
        // applied at the click.
        EndDialog(ui::IDOK);
        return;
    }
    ui::Dialog::OnCommand(id);
}

// ---- HPX command log ------------------------------------------------------------------------

CDlgHPXInfo::CDlgHPXInfo(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("HPX Info");
    SetBackgroundColour(DialogBackgroundColour());
    AddControl(IDC_LIST, new QListWidget(this), QRect(10, 10, 580, 330));
    AddControl(ui::IDOK, new QPushButton("Close", this), QRect(500, 350, 90, 30));
    SetClientSize(600, 390);
    // Log records arrive as tool data messages with wParam 4. The first payload byte is the kind
    // and the rest is the record: five bytes give one kind byte and a four-byte record. Other
    // messages, and empty payloads, are ignored.
    Messages().On(UM_TOOL_DATA_RECORD, [this](ui::Message& m) -> ui::LRESULT {
        const auto* bytes = dynamic_cast<BytesPayload*>(m.payload.get());
        if (m.wParam != 4 || !bytes || bytes->bytes.empty()) return 0;
        stHPXCmdLog rec;
        rec.kind = uint8_t(bytes->bytes[0]);
        rec.record = bytes->bytes.substr(1);
        const std::string line = FormatHPXLogRecord(rec);
        // A line of just "R " has nothing after its prefix and is left out. Inserting at row 0
        // puts the newest line on top, the order in which Lines returns them.
        if (line != "R ") Item<QListWidget>(IDC_LIST)->insertItem(0, QString::fromUtf8(line.c_str()));
        return 0;
    });
}

std::vector<QString> CDlgHPXInfo::Lines() const {
    std::vector<QString> lines;
    auto* list = Item<QListWidget>(IDC_LIST);
    for (int k = 0; k < list->count(); ++k) lines.push_back(list->item(k)->text());
    return lines;
}

void CDlgHPXInfo::OnCommand(int id) {
    if (id == ui::IDOK || id == ui::IDCANCEL) {
        if (QObject* view = ui::ActiveView()) ui::PostMessage(view, UM_HPX_INFO_CLOSED, 0, 0);
        EndDialog(ui::IDOK);
        return;
    }
    ui::Dialog::OnCommand(id);
}

// ---- process-unstable help ---------------------------------------------------------------

CDlgProcessUnstable::CDlgProcessUnstable(QWidget* parent) : ui::Dialog(parent) {
    SetBackgroundColour(DialogBackgroundColour());
    auto* picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    AddControl(IDC_PICTURE, picture, QRect(10, 10, kBox.width(), kBox.height()));
    AddControl(IDC_PREVIOUS, new ui::PictureButton(this), QRect(10, 395, 80, 60));
    AddControl(IDC_NEXT, new ui::PictureButton(this), QRect(100, 395, 80, 60));
    AddControl(ui::IDOK, new ui::PictureButton(this), QRect(430, 395, 80, 60));
    SetClientSize(kBox.width() + 20, 465);
}

std::vector<std::string> CDlgProcessUnstable::ListPictures(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::ifstream list(folder / "ProcessUnstable.txt");
    // Once the text file opens, its result is final, even if no line names an existing file. The
    // search for jpg files runs when it cannot be opened.
    if (list) {
        std::string line;
        while (std::getline(list, line)) {
            // A list written with Windows line ends keeps a '\r' after getline, and the file name
            // would then not be found.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Only a plain name inside the folder is taken.
            if (line.empty() || line.find('/') != std::string::npos || line == "." || line == "..") continue;
            if (std::filesystem::is_regular_file(folder / line, ec)) names.push_back(line);
        }
        return names;
    }
    for (const auto& path : platform::FindFiles(folder, "ProcessUnstable*.jpg")) names.push_back(path.filename().string());
    // Names that differ just in case compare as equal, and the stable sort leaves them in the
    // order they were found.
    std::stable_sort(names.begin(), names.end(), LessNoCase);
    return names;
}

bool CDlgProcessUnstable::OnInitDialog() {
    if (auto library = ui::ImageRes::Load()) {
        Item<ui::PictureButton>(IDC_PREVIOUS)->SetImage(library.get(), 5078);
        Item<ui::PictureButton>(IDC_NEXT)->SetImage(library.get(), 5077);
        Item<ui::PictureButton>(ui::IDOK)->SetImage(library.get(), 154);
    }
    // The list must be filled before UpdateButtons, which compares the index with its length. An
    // empty folder leaves the label blank and both arrows disabled.
    m_Pictures = ListPictures(m_strFolder);
    m_nIndex = 0;
    if (!m_Pictures.empty()) ShowPicture();
    UpdateButtons();
    return true;
}

void CDlgProcessUnstable::ShowPicture() {
    // This check also covers the empty list, where index 0 is already past the end.
    if (m_nIndex >= m_Pictures.size()) return;
    const QImage picture = ReadPicture(m_strFolder / m_Pictures[m_nIndex]);
    m_Shown = FitPicture(picture.size(), kBox, kBox);
    ShowScaled(Item<QLabel>(IDC_PICTURE), picture, m_Shown);
}

void CDlgProcessUnstable::UpdateButtons() {
    // The sum is made in size_t so that it cannot wrap at 8 bits. With three pictures Next is
    // enabled at 0 and 1, Previous at 1 and 2.
    EnableItem(IDC_NEXT, size_t(m_nIndex) + 1 < m_Pictures.size());
    EnableItem(IDC_PREVIOUS, m_nIndex != 0);
}

// The window's close and the OK and Cancel commands all come through here, so the parent is told
// whichever way the window goes.
void CDlgProcessUnstable::Closed() {
    if (QWidget* view = parentWidget()) ui::PostMessage(view, UM_PROCESS_UNSTABLE_CLOSED, 0, 0);
    EndDialog(ui::IDOK);
}

void CDlgProcessUnstable::OnClose() { Closed(); }

void CDlgProcessUnstable::OnCommand(int id) {
    switch (id) {
    case IDC_PREVIOUS:
        // The index is checked here as well as in the button state, so a command at the first
        // picture leaves it at 0.
        if (!m_Pictures.empty() && m_nIndex > 0) --m_nIndex;
        UpdateButtons();
        ShowPicture();
        return;
    case IDC_NEXT:
        if (size_t(m_nIndex) + 1 < m_Pictures.size()) ++m_nIndex;
        UpdateButtons();
        ShowPicture();
        return;
    case ui::IDOK:
    case ui::IDCANCEL: Closed(); return;
    default: ui::Dialog::OnCommand(id);
    }
}

// ---- picture window -----------------------------------------------------------------------

CDlgImage::CDlgImage(QWidget* parent) : ui::Dialog(parent) {
    SetBackgroundColour(DialogBackgroundColour());
    auto* picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    picture->setAttribute(Qt::WA_TranslucentBackground);
    AddControl(IDC_PICTURE, picture, QRect(10, 10, 700, 380));
    AddControl(ui::IDOK, new ui::PictureButton(this), QRect(320, 400, 80, 60));
    SetClientSize(720, 470);
}

bool CDlgImage::OnInitDialog() {
    if (auto library = ui::ImageRes::Load()) Item<ui::PictureButton>(ui::IDOK)->SetImage(library.get(), 368);
    const QImage picture = ReadPicture(m_strPath);
    // The fit is larger than the box: up to 700 by 380 a picture keeps its size, and beyond that
    // it shrinks into 600 by 320. A 1200 by 400 picture gives min(0.5, 0.8) = 0.5, so 600 by 200.
    m_Shown = FitPicture(picture.size(), QSize(700, 380), QSize(600, 320));
    ShowScaled(Item<QLabel>(IDC_PICTURE), picture, m_Shown);
    return true;
}
