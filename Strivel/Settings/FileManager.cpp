/*
 * Lists the files of one kind on the unit and on a drive, and copies, deletes, exports or extends
 * them. Setup fixes folders, pattern and kind before OnInitDialog fills the lists, and each
 * selection change sets the buttons anew. StartTransfer packs the selected names into a job for a
 * worker thread, which reports back through the three WM_TRANSFER messages handled on the window's
 * thread. OnTransferEnd then reads the folders again and frees the job. CSV export and image
 * changes run directly on the window's thread.
 */
#include "Strivel/Settings/FileManager.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <system_error>

#include "Platform/DiskSpace.h"
#include "Platform/FileVersion.h"
#include "Platform/Module.h"
#include "Platform/Thread.h"
#include "Platform/Trace.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/CompressionLibrary.h"
#include "Shared/Contracts/ConfigBase.h"
#include "Shared/Contracts/LogDump.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Dialogs/DlgProgressBar.h"
#include "Shared/Settings/Maker.h"
#include "Strivel/Settings/BrowseImages.h"
#include "Shared/Users/UserFile.h"

namespace fs = std::filesystem;
using namespace filemanager;

namespace {

// Holds the item's index in m_BoxFiles or m_UsbFiles. The widget sorts its rows, so with files {b,
// a} the row 0 shows "a" but carries index 1.
constexpr int kItemIndexRole = Qt::UserRole;

// A question or message of the worker, answered on the window's thread.
struct AskPayload : ui::MessagePayload {
    // True makes the window wait for a yes or no; false just shows caption and text.
    bool question = true;
    std::string caption, text;
};

// An empty root must give an empty path, which the dialog takes as "no drive". Joining would give
// a relative path such as "Users", which points into the working directory.
fs::path FolderOf(const QString& root, const QString& folder) {
    if (root.isEmpty()) return {};
    return fs::path(root.toStdString()) / folder.toStdString();
}

}  // namespace

// Builds the controls and registers the handlers for the worker's messages. What depends on the
// kind or language is left to OnInitDialog.
CDlgFileManager::CDlgFileManager(QWidget* parent) : CDlgLangBase(parent) {
    setWindowTitle("File Manager");
    // The full panel: the two lists with the copy arrows between them, each
    // list's Delete, All and None under it, and the kind's own buttons and
    // the close button along the foot.
    SetClientSize(800, 480);
    const QFont listFont = ui::PointFont(160, "MS Shell Dlg");
    auto caption = [&](int id, int x) {
        auto* label = new QLabel;
        label->setFont(listFont);
        label->setAttribute(Qt::WA_TranslucentBackground);
        AddControl(id, label, QRect(x, 5, 330, 30));
    };
    caption(IDC_BOX_CAPTION, 10);
    caption(IDC_USB_CAPTION, 460);
    auto list = [&](int id, int x) {
        auto* w = new QListWidget;
        w->setFont(listFont);
        w->setSortingEnabled(true);
        w->setSelectionMode(QAbstractItemView::MultiSelection);
        AddControl(id, w, QRect(x, 38, 330, 320));
        // The image buttons follow the unit's list alone, because a part's images lie beside it in
        // the unit folder.
        connect(w, &QListWidget::itemSelectionChanged, this, [this, id] {
            UpdateButtons();
            if (id == IDC_BOX_LIST) UpdateImageButtons();
        });
    };
    list(IDC_BOX_LIST, 10);
    list(IDC_USB_LIST, 460);
    auto button = [&](int id, const QString& text, const QRect& r) { AddControl(id, new ui::PictureButton(text), r); };
    button(IDC_COPY_TO_USB, ">>", QRect(350, 110, 100, 50));
    button(IDC_COPY_TO_BOX, "<<", QRect(350, 180, 100, 50));
    button(IDC_DELETE_BOX, "Delete", QRect(10, 366, 100, 48));
    button(IDC_ALL_BOX, "All", QRect(120, 366, 100, 48));
    button(IDC_NONE_BOX, "None", QRect(230, 366, 100, 48));
    button(IDC_DELETE_USB, "Delete", QRect(460, 366, 100, 48));
    button(IDC_ALL_USB, "All", QRect(570, 366, 100, 48));
    button(IDC_NONE_USB, "None", QRect(680, 366, 100, 48));
    button(IDC_EXPORT, "Export CSV", QRect(10, 422, 150, 50));
    button(IDC_ADD_IMAGE, "Add Image", QRect(10, 422, 150, 50));
    button(IDC_DELETE_IMAGE, "Delete Image", QRect(170, 422, 150, 50));
    button(IDC_SET_DEFAULT, "Set Default", QRect(10, 422, 150, 50));
    button(ui::IDOK, QString(), QRect(700, 420, 90, 55));
    // Three of these share one rectangle, so they start hidden and OnInitDialog shows those that
    // fit the kind.
    for (int id : {IDC_EXPORT, IDC_ADD_IMAGE, IDC_DELETE_IMAGE, IDC_SET_DEFAULT}) ShowItem(id, false);

    Messages().On(WM_TRANSFER_STEP, [this](ui::Message&) -> ui::LRESULT {
        if (m_pProgress) m_pProgress->StepIt();
        return 0;
    });
    Messages().On(WM_TRANSFER_END, [this](ui::Message&) -> ui::LRESULT {
        OnTransferEnd();
        return 0;
    });
    // The result travels back to the worker: 1 means yes, and its ask callback takes anything else
    // as no. A payload of another type therefore also counts as no.
    Messages().On(WM_TRANSFER_ASK, [this](ui::Message& m) -> ui::LRESULT {
        auto* ask = dynamic_cast<AskPayload*>(m.payload.get());
        if (!ask) return 0;
        if (ask->question) {
            CDlgMsg msg(0);
            msg.SetMessage(QString::fromStdString(ask->text), 12);
            return msg.DoModal() == ui::IDOK ? 1 : 0;
        }
        CBigMessageBox box(0, this);
        box.ShowOnce(QString::fromStdString(ask->caption), QString::fromStdString(ask->text), 1, false);
        return 0;
    });
}

// A plain join here could hang: the worker may be waiting in SendMessage for an answer that this
// thread has to give. So events are processed until the worker has stopped.
CDlgFileManager::~CDlgFileManager() {
    // The worker's last messages still need this thread to answer them.
    while (m_Worker.Running()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    m_Worker.Join();
}

// Call this before the dialog is shown, as OnInitDialog reads the folders set here. The drive's
// root is kept apart from the folder on it: drive "/media/usb" with folder "Users" lists
// "/media/usb/Users", while CSV export and image browsing start at "/media/usb". An empty drive
// path leaves both empty.
void CDlgFileManager::Setup(const QString& drivePath, const QString& unitRoot, const QString& extension,
                            const QString& folder, const QString& boxCaption, const QString& usbCaption, uint8_t kind,
                            const QString& nameFilter) {
    m_strFolder = folder.toStdString();
    m_DrivePath = drivePath.isEmpty() ? fs::path() : fs::path(drivePath.toStdString());
    m_UsbFolder = FolderOf(drivePath, folder);
    m_BoxFolder = FolderOf(unitRoot, folder);
    m_strExtension = extension.toStdString();
    m_strBoxCaption = boxCaption;
    m_strUsbCaption = usbCaption;
    m_nKind = kind;
    m_strNameFilter = nameFilter.toStdString();
}

// The captions are translated at this call, not when the dialog opens.
void CDlgFileManager::Setup(const QString& drivePath, const QString& unitRoot, const FileKindSetup& s) {
    Setup(drivePath, unitRoot, s.extension, s.folder, LanguageText(s.boxCaptionNumber, s.boxCaption),
          LanguageText(s.driveCaptionNumber, s.driveCaption), s.kind, s.nameFilter);
}

std::string CDlgFileManager::Say(int number, const char* english) const {
    return LanguageText(number, english).toStdString();
}

QListWidget* CDlgFileManager::List(int id) const { return Item<QListWidget>(id); }

// The lists are filled before the buttons are updated, since UpdateButtons counts their rows and
// selections.
bool CDlgFileManager::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    FillList(IDC_BOX_LIST);
    FillList(IDC_USB_LIST);
    SetDlgItemText(IDC_BOX_CAPTION, m_strBoxCaption);
    SetDlgItemText(IDC_USB_CAPTION, m_strUsbCaption);
    ShowItem(IDC_EXPORT, m_nKind == KIND_LOGS || m_nKind == KIND_AUTO_LOGS);
    ShowItem(IDC_ADD_IMAGE, m_nKind == KIND_PART_PROFILES);
    ShowItem(IDC_DELETE_IMAGE, m_nKind == KIND_PART_PROFILES);
    ShowItem(IDC_SET_DEFAULT, m_nKind == KIND_DEFAULTS);
    if (m_nKind == KIND_DEFAULTS) SetDlgItemText(IDC_SET_DEFAULT, LanguageText(646, "Set Default"));
    if (const auto images = ui::ImageRes::Load()) {
        if (auto* b = Item<ui::PictureButton>(ui::IDOK)) b->SetImage(images.get(), 154);
        if (auto* b = Item<ui::PictureButton>(IDC_DELETE_BOX)) b->SetImage(images.get(), 204);
    }
    UpdateButtons();
    UpdateImageButtons();
    return true;
}

// Reads a folder into the list and its file vector together, because the items carry indexes into
// that vector. An empty folder path, meaning no drive, empties both.
void CDlgFileManager::FillList(int listId) {
    const bool box = listId == IDC_BOX_LIST;
    const fs::path& folder = box ? m_BoxFolder : m_UsbFolder;
    std::vector<std::string>& files = box ? m_BoxFiles : m_UsbFiles;
    QListWidget* list = List(listId);
    std::error_code ec;
    if (folder.empty()) {
        list->clear();
        files.clear();
        return;
    }
    if (!fs::is_directory(folder, ec)) return;
    list->clear();
    files = ListFolder(folder, m_strExtension, m_strNameFilter);
    for (size_t i = 0; i < files.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(BaseName(files[i])));
        item->setData(kItemIndexRole, int(i));
        list->addItem(item);
    }
}

// Goes from rows to full file names through the stored index, as the rows show the base name
// without its extension. The result is in the list's sorted order, not that of the vector.
std::vector<std::string> CDlgFileManager::SelectedNames(int listId) const {
    const std::vector<std::string>& files = listId == IDC_BOX_LIST ? m_BoxFiles : m_UsbFiles;
    std::vector<std::string> out;
    QListWidget* list = List(listId);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (!item->isSelected()) continue;
        const int index = item->data(kItemIndexRole).toInt();
        if (index >= 0 && size_t(index) < files.size()) out.push_back(files[size_t(index)]);
    }
    return out;
}

// The names must be full file names with extension, in the same case. Files not among them are
// deselected, so an empty vector clears the selection.
void CDlgFileManager::SelectFiles(int listId, const std::vector<std::string>& names) {
    const std::vector<std::string>& files = listId == IDC_BOX_LIST ? m_BoxFiles : m_UsbFiles;
    QListWidget* list = List(listId);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        // The cast turns a negative index into a huge one, so the single size check below rejects
        // both ends.
        const size_t index = size_t(item->data(kItemIndexRole).toInt());
        item->setSelected(index < files.size() && std::find(names.begin(), names.end(), files[index]) != names.end());
    }
}

void CDlgFileManager::SelectAll(int listId, bool select) {
    QListWidget* list = List(listId);
    for (int row = 0; row < list->count(); ++row) list->item(row)->setSelected(select);
    UpdateButtons();
}

// Copying needs a selection, a drive and no running transfer. Deleting on the unit does without
// the drive. With 10 unit files, 3 of them selected and no drive, Delete, All and None are
// enabled, while copy and export are not.
void CDlgFileManager::UpdateButtons() {
    const bool running = TransferRunning();
    auto side = [&](int listId, int copy, int del, int all, int none) {
        QListWidget* list = List(listId);
        const int selected = int(list->selectedItems().size());
        const bool any = selected > 0 && !running;
        // Without a drive nothing may be copied to it or from it.
        const bool drive = !m_UsbFolder.empty();
        EnableItem(copy, any && drive);
        EnableItem(del, any && (listId == IDC_BOX_LIST || drive));
        EnableItem(none, selected > 0);
        // An empty list gives 0 < 0, so All is disabled there too.
        EnableItem(all, selected < list->count());
        if (listId == IDC_BOX_LIST) EnableItem(IDC_EXPORT, any && drive);
    };
    side(IDC_BOX_LIST, IDC_COPY_TO_USB, IDC_DELETE_BOX, IDC_ALL_BOX, IDC_NONE_BOX);
    side(IDC_USB_LIST, IDC_COPY_TO_BOX, IDC_DELETE_USB, IDC_ALL_USB, IDC_NONE_USB);
}

// Finds the images of the selected part by their shared base name: for "Valve.pp" a "Valve.JPG"
// counts, the profile itself does not. With no name in m_strSelectedName the result is empty.
std::vector<std::string> CDlgFileManager::PartImages() const {
    std::vector<std::string> out;
    if (m_strSelectedName.empty()) return out;
    for (const std::string& name : FilesOfBase(m_BoxFolder, BaseName(m_strSelectedName))) {
        const std::string ext = Lower(Extension(name));
        if (ext == "jpg" || ext == "bmp") out.push_back(name);
    }
    return out;
}

// Sets m_strSelectedName, which PartImages and AddImage rely on, so it has to come before the
// PartImages call below. With no or several files selected the name is empty, and the image
// actions find nothing to work on.
void CDlgFileManager::UpdateImageButtons() {
    const std::vector<std::string> selected = SelectedNames(IDC_BOX_LIST);
    m_strSelectedName = selected.size() == 1 ? selected.front() : std::string();
    if (m_nKind == KIND_DEFAULTS) EnableItem(IDC_SET_DEFAULT, selected.size() == 1);
    if (m_nKind != KIND_PART_PROFILES) return;
    EnableItem(IDC_ADD_IMAGE, selected.size() == 1 && !m_DrivePath.empty());
    EnableItem(IDC_DELETE_IMAGE, !PartImages().empty());
}

// The four transfer buttons differ just in the source list and in whether to copy (true) or delete
// (false).
void CDlgFileManager::OnCommand(int id) {
    switch (id) {
    case IDC_COPY_TO_USB: return StartTransfer(IDC_BOX_LIST, true);
    case IDC_COPY_TO_BOX: return StartTransfer(IDC_USB_LIST, true);
    case IDC_DELETE_BOX: return StartTransfer(IDC_BOX_LIST, false);
    case IDC_DELETE_USB: return StartTransfer(IDC_USB_LIST, false);
    case IDC_ALL_BOX: return SelectAll(IDC_BOX_LIST, true);
    case IDC_ALL_USB: return SelectAll(IDC_USB_LIST, true);
    case IDC_NONE_BOX: return SelectAll(IDC_BOX_LIST, false);
    case IDC_NONE_USB: return SelectAll(IDC_USB_LIST, false);
    case IDC_EXPORT: return ExportLogToCsv();
    case IDC_ADD_IMAGE: return AddImage();
    case IDC_DELETE_IMAGE: return DeleteImage();
    case IDC_SET_DEFAULT: return SetDefault();
    default: CDlgLangBase::OnCommand(id);
    }
}

// A transfer has no cancel: the window stays until the worker has ended.
void CDlgFileManager::OnOK() {
    if (!TransferRunning()) CDlgLangBase::OnOK();
}
void CDlgFileManager::OnCancel() {
    if (!TransferRunning()) CDlgLangBase::OnCancel();
}

// Checks, asks and prepares on the window's thread, then returns while the worker goes on. Each
// refusal returns before the progress bar, wait cursor or worker exists, so nothing has to be
// undone. OnTransferEnd is the counterpart that takes all three down again.
void CDlgFileManager::StartTransfer(int sourceList, bool copy) {
    if (TransferRunning()) return;
    const bool fromUnit = sourceList == IDC_BOX_LIST;
    std::vector<std::string> names = SelectedNames(sourceList);
    if (names.empty()) return;
    // Nothing is written or removed on a drive that is not there.
    if (m_UsbFolder.empty() && (copy || !fromUnit)) return;

    if (!copy) {
        // The sharper question appears when the selection covers the whole unit list: 5 of 5 users
        // asks about all users, 4 of 5 about the selected files.
        const bool allUsers = m_nKind == KIND_USERS && fromUnit && names.size() == m_BoxFiles.size();
        const QString caption = allUsers ? LanguageText(1208, "Delete users") : LanguageText(652, "Delete files");
        const QString text = allUsers ? LanguageText(1209, "Are you sure you want to delete all users from unit?")
                                      : LanguageText(653, "Are you sure you want to delete the selected file(s)?");
        CBigMessageBox box(0, this);
        if (box.ShowOnce(caption, text, CBigMessageBox::MB_FLAG_YES | CBigMessageBox::MB_FLAG_NO, false) != 1) return;
    }

    std::error_code ec;
    // A fresh drive may lack the folder, so it is made before the free space of the target is
    // asked for.
    fs::create_directories(m_BoxFolder, ec);
    if (!m_UsbFolder.empty()) fs::create_directories(m_UsbFolder, ec);

    const fs::path& source = fromUnit ? m_BoxFolder : m_UsbFolder;
    const fs::path& target = fromUnit ? m_UsbFolder : m_BoxFolder;
    if (copy) {
        const uint64_t needed = NeededBytes(m_pHostDoc, source, names, m_nKind);
        // Free space that cannot be read counts as 0 bytes.
        const uint64_t available = platform::FreeBytes(target).value_or(0);
        if (auto refusal = FreeSpaceRefusal(needed, available, [this](int n, const char* e) { return Say(n, e); })) {
            CBigMessageBox box(0, this);
            box.ShowOnce(LanguageText(149, "Error"), QString::fromStdString(*refusal), CBigMessageBox::MB_FLAG_OK, false);
            return;
        }
    }

    m_pProgress = std::make_unique<CDlgProgressBar>(this);
    m_pProgress->Create();
    m_pProgress->SetRange(0, int(names.size()));
    m_pProgress->SetPos(0);
    m_pProgress->SetTitle(copy ? LanguageText(1212, "Copying files") : LanguageText(1211, "Deleting files"));
    m_pProgress->SetWaitText(LanguageText(160, "Please wait"));

    // The default user stays on the unit, whatever the case of its file name. It is taken out of
    // the names and the other files are still deleted. Deleting it on the drive is not held back.
    if (!copy && fromUnit && m_nKind == KIND_USERS) {
        auto it = std::find_if(names.begin(), names.end(), [](const std::string& n) { return Lower(n) == "default.svu"; });
        if (it != names.end()) {
            names.erase(it);
            CBigMessageBox box(0, this);
            box.ShowOnce(LanguageText(658, "Delete user not allowed"), LanguageText(659, "User default cannot be deleted."),
                         CBigMessageBox::MB_FLAG_OK, false);
        }
    }

    // The job carries copies of folders, names and kind, so the worker need not read the dialog's
    // members while the window is in use.
    auto job = std::make_unique<stTransferJob>();
    job->hostDoc = m_pHostDoc;
    job->fromUnit = fromUnit ? 1 : 0;
    job->unitFolder = m_BoxFolder;
    job->driveFolder = m_UsbFolder;
    job->operation = copy ? 1 : 0;
    job->kind = m_nKind;
    job->names = std::move(names);
    // This and the next two callbacks run on the worker thread. They must not touch widgets and go
    // through SendMessage, so that the window's thread does the work.
    job->step = [this] { ui::SendMessage(this, WM_TRANSFER_STEP); };
    job->ask = [this](const std::string& text) {
        auto p = std::make_unique<AskPayload>();
        p->text = text;
        return ui::SendMessage(this, WM_TRANSFER_ASK, 0, 0, std::move(p)) == 1;
    };
    job->tell = [this](const std::string& caption, const std::string& text) {
        auto p = std::make_unique<AskPayload>();
        p->question = false;
        p->caption = caption;
        p->text = text;
        ui::SendMessage(this, WM_TRANSFER_ASK, 0, 0, std::move(p));
    };
    // The table pointer is copied and the free function called, which spares the worker the
    // dialog's own LanguageText. The table must stay alive until the transfer ends.
    const CLanguageTable* table = m_pLanguage;
    job->text = [table](int n, const char* e) { return ::LanguageText(table, n, e); };
    m_pJob = std::move(job);
    // Override cursors stack up, so this call needs the one restoreOverrideCursor in
    // OnTransferEnd.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    UpdateButtons();

    // The dialog keeps ownership of the job; the worker just borrows it.
    stTransferJob* work = m_pJob.get();
    m_Worker.Start("FileTransfer", [this, work] {
        platform::SetThreadLowestPriority();
        TransferFiles(*work);
        // Has to be the last step, because its handler frees the job that TransferFiles works on.
        ui::SendMessage(this, WM_TRANSFER_END);
    });
}

// Runs on the window's thread once the files are done. The failure count is saved first, as the
// job is freed further down.
void CDlgFileManager::OnTransferEnd() {
    m_nLastFailures = m_pJob ? m_pJob->failures : 0;
    // Read from disk again rather than worked out from the names, so files that failed show up
    // where they really are.
    FillList(IDC_BOX_LIST);
    FillList(IDC_USB_LIST);
    QApplication::restoreOverrideCursor();
    if (m_pProgress) m_pProgress->hide();
    m_pProgress.reset();
    m_pJob.reset();
    UpdateButtons();
    UpdateImageButtons();
    // Told last, when the wait cursor and progress bar are gone and the lists are current.
    if (m_nLastFailures > 0) {
        CBigMessageBox box(0, this);
        box.ShowOnce(LanguageText(149, "Error"),
                     QString::number(m_nLastFailures) + " file(s) could not be transferred.", CBigMessageBox::MB_FLAG_OK,
                     false);
    }
}

// Writes one CSV file on the drive for each selected log, named after the log. A plain log is read
// in place; a packed one is first extracted into a "temp" folder beside the logs. It all happens
// on the window's thread, so questions can be asked between files.
void CDlgFileManager::ExportLogToCsv() {
    if (m_nKind != KIND_LOGS && m_nKind != KIND_AUTO_LOGS) return;
    const std::vector<std::string> names = SelectedNames(IDC_BOX_LIST);
    if (names.empty()) return;
    // The CSV files go to the drive and nowhere else.
    std::error_code ec;
    if (m_DrivePath.empty() || !fs::is_directory(m_DrivePath, ec)) return;
    // exportLog points into this module, so logDump has to stay loaded until the loop is over.
    // Without the module or the function nothing is exported.
    auto logDump = platform::Module::Load(kLogDumpModule);
    auto* exportLog = logDump ? logDump->Function<ExportLogFileFn>(kExportLogFile) : nullptr;
    if (!exportLog) return;

    const fs::path csvFolder = m_DrivePath / "CSVFiles";
    fs::create_directories(csvFolder, ec);
    const std::string version = platform::FileVersionText(platform::ProgramFolder() / "Strivel", strivel::kMakerName,
                                                          strivel::kMakerLegalForm);
    // Keeps the latest failure, not the first. ANSWERED means the exporter's own text has already
    // been shown, so the closing message stays out.
    enum { NONE, UNPACK_FAILED, ANSWERED } failure = NONE;
    int exported = 0, failed = 0;
    for (const std::string& file : names) {
        const std::string name = BaseName(file);
        if (!IsUserName(name)) continue;
        fs::path setPath = m_BoxFolder / name;
        const fs::path csvPath = csvFolder / (name + ".csv");
        if (fs::exists(csvPath, ec)) {
            CDlgMsg msg(0);
            msg.SetMessage(LanguageText(568, "File") + " '" + QString::fromStdString(name) + "'  " +
                               LanguageText(1119, "already exists, override?"),
                           12);
            // Declining skips this one file, which then counts neither as exported nor as failed.
            if (msg.DoModal() != ui::IDOK) continue;
        }
        const fs::path archive = m_BoxFolder / (name + ".sez");
        const fs::path temp = m_BoxFolder / "temp";
        // An archive of the same base name decides: if "Run7.sez" exists, "Run7" is extracted
        // first.
        const bool packed = fs::exists(archive, ec);
        if (packed) {
            // Leftovers must go, or the "*.set" search below could pick up a set from another
            // archive.
            if (fs::is_directory(temp, ec))
                for (const auto& entry : fs::directory_iterator(temp, ec)) fs::remove_all(entry.path(), ec);
            else
                fs::create_directories(temp, ec);
            auto packer = platform::Module::Load(kCompressionModule);
            auto* make = packer ? packer->Function<GetCompressionLibraryFn>(kGetCompressionLibrary) : nullptr;
            std::unique_ptr<CCompressionLibrary> library(make ? make() : nullptr);
            const bool extracted = library && library->ExtractArchive(archive.string(), temp.string() + "/");
            // The library object comes from the packer's module, so it is destroyed while that
            // module is still held.
            library.reset();
            if (!extracted) {
                failure = UNPACK_FAILED;
                ++failed;
                continue;
            }
            setPath = temp / name;
            // The set inside may have another name than its archive. If "Run7.sez" holds
            // "Run3.set", the exporter gets "temp/Run3", without extension, and the CSV file is
            // still "Run7.csv".
            if (!fs::exists(temp / (name + ".set"), ec)) {
                const auto sets = platform::FindFiles(temp, "*.set");
                if (sets.empty()) continue;
                setPath = temp / sets.front().stem();
            }
        }
        // An empty answer means success. Any other text is shown, and the prefix test below then
        // decides whether it still counts as exported.
        const std::string result = exportLog(setPath.string(), csvPath.string(), m_pLanguage, &version, 1);
        if (!result.empty()) {
            CDlgMsg msg(0);
            msg.SetMessage(QString::fromStdString(result), 1);
            msg.DoModal();
        }
        // A damaged set is exported up to the damage, which the message above told.
        if (result.empty() || result.rfind(kErrorLogFileDamaged, 0) == 0) {
            ++exported;
        } else {
            failure = ANSWERED;
            ++failed;
        }
        // Clears the extracted copy after each file, so the unit holds at most one unpacked set at
        // a time.
        if (packed)
            for (const auto& entry : fs::directory_iterator(temp, ec)) fs::remove_all(entry.path(), ec);
    }
    logDump.reset();

    QString closing;
    // With 2 files exported and a third that would not unpack, the text is the unpack error plus
    // "1 file(s) not exported.". If each file was skipped, closing stays empty and no message
    // appears.
    if (failure == UNPACK_FAILED)
        closing = LanguageText(573, "Errors exporting log file.\nCheck available free space on USB drive.");
    else if (failure == NONE && exported > 0)
        closing = LanguageText(572, "Log file exported to") + " " + QString::fromStdString(csvFolder.string() + "/");
    if (failed > 0 && failure == UNPACK_FAILED) closing += "\n" + QString::number(failed) + " file(s) not exported.";
    if (closing.isEmpty()) return;
    CDlgMsg msg(0);
    msg.SetMessage(closing, 1);
    msg.DoModal();
}

// Replaces the selected part's image with one chosen from the drive. Cancelling the browser leaves
// the old image alone.
void CDlgFileManager::AddImage() {
    if (m_strSelectedName.empty() || m_DrivePath.empty()) return;
    CDlgBrowseImages browse(this);
    browse.m_RootFolder = m_DrivePath;
    browse.m_strCaption = LanguageText(1213, "Select Image (Images shown from USB Drive)");
    if (browse.DoModal() != ui::IDOK || browse.m_SelectedPath.empty()) return;
    const fs::path chosen = browse.m_SelectedPath;
    // Overwriting would not be enough: with an old "Valve.bmp" and a new "Valve.jpg" the part
    // would end up with two images.
    for (const std::string& old : PartImages()) {
        std::error_code ec;
        fs::remove(m_BoxFolder / old, ec);
    }
    // The part gives the base name and the chosen file the extension, which is how PartImages
    // finds the image again.
    const fs::path target = m_BoxFolder / (BaseName(m_strSelectedName) + chosen.extension().string());
    std::error_code ec;
    fs::copy_file(chosen, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        CBigMessageBox box(0, this);
        box.ShowOnce(LanguageText(149, "Error"), LanguageText(1214, "Unable to copy image file"),
                     CBigMessageBox::MB_FLAG_OK, false);
        return;
    }
    // Reached once the copy has succeeded, so the view is told when the new file is in place.
    UpdateImageButtons();
    ui::PostMessage(ui::ActiveView(), UM_PART_IMAGES_CHANGED);
}

void CDlgFileManager::DeleteImage() {
    for (const std::string& image : PartImages()) {
        std::error_code ec;
        // remove also returns false, with no error set, when the file is already gone; that is
        // reported too. The loop carries on with the remaining images.
        if (!fs::remove(m_BoxFolder / image, ec) || ec) {
            CBigMessageBox box(0, this);
            box.ShowOnce(LanguageText(149, "Error"), LanguageText(1215, "Unable to delete image file"),
                         CBigMessageBox::MB_FLAG_OK, false);
        }
    }
    UpdateImageButtons();
    ui::PostMessage(ui::ActiveView(), UM_PART_IMAGES_CHANGED);
}

// Does not restore anything itself: it posts the file's base name, without extension, to the
// active view. The message is handled later, so the name travels in a payload that the message
// owns.
void CDlgFileManager::SetDefault() {
    const std::vector<std::string> selected = SelectedNames(IDC_BOX_LIST);
    if (selected.size() != 1) return;
    ui::PostMessage(ui::ActiveView(), UM_RESTORE_DEFAULTS_NAMED, 0, 0,
                    std::make_unique<ConfigTextPayload>(BaseName(selected.front())));
}
