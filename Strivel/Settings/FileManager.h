#pragma once

// The file manager window: the unit's files of one kind (left, "on Box") and
// the same folder on the removable drive (right), with copy both ways,
// delete on both sides, select all and none, and per kind the CSV export of
// log sets, the part images and loading a default-settings set. Copy and
// delete run on a worker thread behind the progress dialog; the worker
// reaches this window only by sending it messages.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Thread.h"
#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Strivel/Settings/FileKinds.h"
#include "Strivel/Settings/FileTransfer.h"

class QListWidget;
class CDlgProgressBar;

class CDlgFileManager : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 700,
        IDC_BOX_LIST = 1008, IDC_USB_LIST = 1007, IDC_BOX_CAPTION = 1013, IDC_USB_CAPTION = 1014,
        IDC_COPY_TO_USB = 1116, IDC_COPY_TO_BOX = 1012, IDC_DELETE_BOX = 1009, IDC_DELETE_USB = 1010,
        IDC_ALL_BOX = 1011, IDC_ALL_USB = 1016, IDC_NONE_BOX = 1015, IDC_NONE_USB = 1017,
        IDC_EXPORT = 1117, IDC_ADD_IMAGE = 1032, IDC_DELETE_IMAGE = 1035, IDC_SET_DEFAULT = 1040,
    };
    // Sent by the worker: one progress step, and the end of a transfer.
    static constexpr unsigned WM_TRANSFER_STEP = 0x559;
    static constexpr unsigned WM_TRANSFER_END = 0x55A;
    // Sent by the worker for a question or a message on this window's thread.
    static constexpr unsigned WM_TRANSFER_ASK = 0x55B;

    explicit CDlgFileManager(QWidget* parent = nullptr);
    ~CDlgFileManager() override;

    // Drive root, unit root, extension, folder, the two captions, kind, name filter.
    void Setup(const QString& drivePath, const QString& unitRoot, const QString& extension, const QString& folder,
               const QString& boxCaption, const QString& usbCaption, uint8_t kind, const QString& nameFilter);
    // The same from a kind's table entry, its captions through the language table.
    void Setup(const QString& drivePath, const QString& unitRoot, const filemanager::FileKindSetup& setup);

    CCommDocBase* m_pHostDoc = nullptr;

    // What the lists hold now (file names with extension), for tests and the host.
    const std::vector<std::string>& BoxFiles() const { return m_BoxFiles; }
    const std::vector<std::string>& UsbFiles() const { return m_UsbFiles; }
    // Selects the entries of a list whose file name (with extension) is in `names`.
    void SelectFiles(int listId, const std::vector<std::string>& names);
    bool TransferRunning() const { return m_pJob != nullptr; }
    // The failures of the last transfer.
    int LastFailures() const { return m_nLastFailures; }

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    QListWidget* List(int id) const;
    void FillList(int listId);
    void UpdateButtons();
    void UpdateImageButtons();
    std::vector<std::string> SelectedNames(int listId) const;
    void SelectAll(int listId, bool select);
    void StartTransfer(int sourceList, bool copy);
    void OnTransferEnd();
    void ExportLogToCsv();
    void AddImage();
    void DeleteImage();
    void SetDefault();
    std::vector<std::string> PartImages() const;
    std::string Say(int number, const char* english) const;

    std::filesystem::path m_DrivePath, m_UsbFolder, m_BoxFolder;
    std::string m_strExtension, m_strFolder, m_strNameFilter, m_strSelectedName;
    QString m_strBoxCaption = "Files on box", m_strUsbCaption = "Files on USB drive";
    uint8_t m_nKind = 0;
    std::vector<std::string> m_BoxFiles, m_UsbFiles;
    std::unique_ptr<CDlgProgressBar> m_pProgress;
    std::unique_ptr<filemanager::stTransferJob> m_pJob;
    platform::Thread m_Worker;
    int m_nLastFailures = 0;
};
