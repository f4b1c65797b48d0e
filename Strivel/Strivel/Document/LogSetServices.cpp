// The document's services around log sets: its viewer, the size of a set for
// the screens that copy sets to a drive, and forgetting what it holds of a
// unit's configuration when a set is opened or closed.

#include <filesystem>
#include <system_error>

#include <QFileDialog>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/LogSets/LogSetFiles.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Dialogs/LogFileDialogs.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace fs = std::filesystem;

CLogViewBase* CCommDoc::LogViewer() {
    if (!m_pLogView) BindLogViewer();
    return m_pLogView.get();
}

namespace {
uint64_t SizeOf(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}
}  // namespace

uint64_t CCommDoc::ReadSavedFileList(const std::string& path, uint8_t wholeFile) {
    if (wholeFile || (path.size() >= 3 && path.compare(path.size() - 3, 3, "sez") == 0)) return SizeOf(path);
    // An index: it, the data files its lines name, and its side files. The
    // names come from the one reader of index lines, so a line naming a file
    // elsewhere adds nothing.
    const fs::path index(path);
    const std::vector<std::string> files = strivel::logsets::FilesOfLogSet(index);
    if (files.empty()) return SizeOf(index);
    uint64_t total = 0;
    for (const auto& name : files) total += SizeOf(index.parent_path() / name);
    return total;
}

void CCommDoc::ClearChannelData() {
    CChannelDataBlock& d = m_ChannelData;
    for (int c = 0; c < kChannels; ++c) {
        d.m_bEnabled[size_t(c)] = 0;
        for (int slot = 0; slot <= 4; ++slot) m_Config.Record(c, CObjConfigContainer::Slot(slot)).reset();
        d.m_spDisplayedRun[size_t(c)].reset();
        d.m_spDisplayedReference[size_t(c)].reset();
    }
    m_Config.m_spMachineInputs.reset();
    m_Config.m_spMachineOutputs.reset();
    m_Config.m_spConfigDevice.reset();
    for (auto& r : m_Config.m_spPartProfileOptions) r.reset();
    for (auto& r : m_Config.m_spPartProfileData) r.reset();
    m_Config.m_bMultiReference = 0;
}

void CCommDoc::ShowMessage(const std::string& caption, const std::string& text) {
    if (m_fnShowBox) m_fnShowBox(caption, text);
    else ShowBox(caption, text, 1);
}

void CCommDoc::OpenLogSetForLogging() {
    ++m_nOpenPrompts;
    struct Lower {
        std::atomic<uint8_t>& n;
        ~Lower() { --n; }
    } lower{m_nOpenPrompts};
    const fs::path folder = fs::path(m_strDataFolder) / "StrivelLogs";
    std::string name;
    if (m_fnManualLogChoice) {
        if (!m_fnManualLogChoice(&name) || name.empty()) return;
    } else if (m_bLogPlayerRunning) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        const QString path = QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(folder.string()),
                                                          QStringLiteral("Log File (*.set *.sez)"));
        if (path.isEmpty()) return;
        name = path.toStdString();
    } else {
        CDlgLogFileNewAppend dialog;
        dialog.m_pLanguage = &m_Language;
        dialog.SetFolder(folder.string() + "/");
        if (dialog.DoModal() != ui::IDOK) return;
        if (dialog.IsNewFile()) {
            const QString blank = QString::fromStdString(LanguageText(154, "Error: Blank value not supported."));
            const QString prompt = QString::fromStdString(LanguageText(1500, "Log file name"));
            QString value;
            if (!InvokeShowKeyboard(&blank, &prompt, &value, 0, 0, 20)) return;
            name = value.toStdString();
        } else {
            name = dialog.GetSelection().toStdString();
            name = name.substr(0, name.rfind('.'));
        }
        if (name.empty()) return;
    }

    CObjCmdGeneric open(GEN_LOG_OPEN, std::string());
    if (m_bLogPlayerRunning) {
        open.m_strText1 = name;
        open.m_Values.value[0] = 2;  // a full path
    } else {
        // The logic opens it inside its own manual log folder: a plain set name only.
        if (!strivel::logsets::IsPlainFileName(name + ".set")) {
            ShowMessage({}, LanguageText(1500, "Log file name") + ": " + name);
            return;
        }
        open.m_strText1 = name + ".set";
        open.m_Values.value[0] = 0;
    }
    m_ChannelData.m_bLogging = 1;
    m_ChannelData.m_strLogSetName = name;
    SendRecord(open);
}
