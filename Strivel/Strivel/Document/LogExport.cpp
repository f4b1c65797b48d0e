// The document's support archive and the CSV export of a log set that came
// from a remote unit.

#include <QString>

#include <ctime>
#include <system_error>

#include "Platform/DiskSpace.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/CompressionLibrary.h"
#include "Shared/Contracts/LogDump.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/FileServices.h"

namespace fs = std::filesystem;

namespace {

// An archive object of Packer for one use; the object goes before the module.
struct PackerSession {
    std::unique_ptr<platform::Module> module;
    std::unique_ptr<CCompressionLibrary> library;
    // The object's code belongs to the module, so it must be destroyed while the module is still
    // loaded.
    ~PackerSession() { library.reset(); }
};

// Null stands for a missing module, a missing entry point or a failed creation alike, so callers
// need one test. An early return also releases what was already loaded.
std::unique_ptr<PackerSession> OpenPacker() {
    auto session = std::make_unique<PackerSession>();
    session->module = platform::Module::Load(kCompressionModule);
    if (!session->module) return nullptr;
    auto* make = session->module->Function<GetCompressionLibraryFn>(kGetCompressionLibrary);
    if (!make) return nullptr;
    session->library.reset(make());
    if (!session->library) return nullptr;
    return session;
}

// Only the last extension goes: "a.b.sez" becomes "a.b", and a name without a dot stays whole.
std::string BaseName(const std::string& file) {
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || uint8_t(c) < 0x20) return false;
    return true;
}

}  // namespace

int CCommDoc::FileMessage(const std::string& text, int type) {
    // An installed handler replaces the dialog, and its return value is used as the user's answer.
    if (m_fnFileMessage) return m_fnFileMessage(text, type);
    CDlgMsg dialog;
    dialog.SetMessage(QString::fromStdString(text), type);
    return dialog.DoModal();
}

// ---- support archive ----

void CCommDoc::StartSupportArchive(QObject* requester) {
    if (m_SupportArchiveThread.Running()) return;  // one archive at a time
    std::string unitName;
    // The name is read before the thread starts and passed by value, so the worker need not touch
    // the configuration. Without a device record it stays empty.
    if (m_Config.m_spConfigDevice) unitName = m_Config.m_spConfigDevice->GetString(1);
    m_SupportArchiveThread.Start("SupportArchive", [this, requester, unitName] { SupportArchiveThread(requester, unitName); });
}

// Runs on its own thread: packs the data folder into an archive under temp, then copies that to
// the drive. Messages go through the home thread, and every exit posts progress 3 to the
// requester, if there is one.
void CCommDoc::SupportArchiveThread(QObject* requester, std::string unitName) {
    auto show = [this](std::string text) { PostToHomeThread([this, text] { FileMessage(text, 1); }); };
    auto end = [requester] {
        if (requester) ui::PostMessage(requester, UM_SUPPORT_ARCHIVE_PROGRESS, 3, 0);
    };
    auto packer = OpenPacker();
    if (!packer) return end();

    const std::time_t now = std::time(nullptr);
    // What the unit wrote (settings, logs, dumps) is what support needs to see.
    const fs::path data(m_strDataFolder);
    const fs::path temp = data / "temp";
    std::error_code ec;
    fs::create_directories(temp, ec);
    const std::string name = SupportArchiveName(unitName, now);
    const fs::path archive = temp / name;
    if (!packer->library->CreateArchive(archive.string(), 0)) {
        show(LanguageText(630, "Unable to create compressed support file on unit. Please contact Vexum. File is") + " " +
             archive.string());
        return end();
    }
    // This pass has no library, so it adds nothing to an archive; its result serves as the file
    // count. One more than that is posted as the total before the real pass starts.
    const int files = AddFolderToArchive(nullptr, data, nullptr, 0);
    if (requester) ui::PostMessage(requester, UM_SUPPORT_ARCHIVE_PROGRESS, 1, files + 1);
    // The data folder text ends with its separator: entries are named below it.
    AddFolderToArchive(packer->library.get(), data, requester, int(m_strDataFolder.size()));
    const bool closed = packer->library->CloseArchive();
    packer.reset();

    // The size is asked for only after a successful close, when the file is complete. In that case
    // ec holds the result of this call, not of the earlier folder creation.
    const uint64_t size = closed ? fs::file_size(archive, ec) : 0;
    const std::string drive = m_strDrivePath;
    if (!closed || ec) {
        show(LanguageText(636, "Error: Unable to get file size."));
    } else if (drive.empty()) {
        show(LanguageText(632, "Error: Unable to copy file to USB Drive"));
    } else if (const auto free = platform::FreeBytes(drive); !free) {
        // Free space that cannot be read is reported like a missing drive, as a failed copy.
        show(LanguageText(632, "Error: Unable to copy file to USB Drive"));
    } else if (size >= *free) {
        // An archive exactly as large as the free space is refused too. Sizes are shown in units
        // of 1000 bytes, rounded down: 2,500,900 bytes read as 2500 KB.
        char sizes[128];
        std::snprintf(sizes, sizeof sizes, ": %llu KB\n", static_cast<unsigned long long>(size / 1000));
        char available[128];
        std::snprintf(available, sizeof available, " : %llu KB", static_cast<unsigned long long>(*free / 1000));
        show(LanguageText(633, "Error: Not enough free space on USB drive") + ".\n" + LanguageText(634, "Needed") + sizes +
             LanguageText(635, "Available") + available);
    } else {
        // Copied under a temporary name first, so that a failed copy leaves no torn archive on the drive.
        const fs::path target = fs::path(drive) / name, partial = fs::path(drive) / ("." + name + ".part");
        std::error_code copy;
        fs::copy_file(archive, partial, fs::copy_options::overwrite_existing, copy);
        // Both names are on the same drive, so the rename moves no data and the final name appears
        // only once the copy is complete.
        if (!copy) fs::rename(partial, target, copy);
        if (copy) {
            // Reached when either the copy or the rename failed. The removal reports into ec, and
            // its outcome is ignored.
            fs::remove(partial, ec);
            show(LanguageText(632, "Error: Unable to copy file to USB Drive"));
        } else {
            show(LanguageText(631, "File copied to") + " '" + target.string() + "'");
        }
    }
    // The archive under temp was only needed for the copy, so it goes whether or not the copy
    // succeeded.
    fs::remove(archive, ec);
    end();
}

// ---- received-log export ----

void CCommDoc::ExportReceivedLog(const std::string& folder, const std::string& file) {
    // Its dialogs belong to the GUI thread.
    if (!OnHomeThread()) {
        // Folder and file are captured by value, because the caller's strings may be gone by the
        // time the posted call runs.
        PostToHomeThread([this, folder, file] { ExportReceivedLog(folder, file); });
        return;
    }
    // The name is joined to the folder below, so one with a separator or control character ends
    // the export with only a trace.
    if (!IsPlainFileName(file)) {
        platform::DebugTrace("Received log refused: " + file);
        return;
    }
    // The module is held until the function returns, because exportLogFile points into it.
    auto logDump = platform::Module::Load(kLogDumpModule);
    auto* exportLogFile = logDump ? logDump->Function<ExportLogFileFn>(kExportLogFile) : nullptr;
    if (!exportLogFile) return;

    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path base = fs::path(folder) / BaseName(file);
    const fs::path csv = base.string() + ".csv";
    if (fs::exists(csv, ec)) {
        const std::string question =
            LanguageText(568, "File") + " '" + file + "' " + " " + LanguageText(1119, "already exists, override?");
        // A "no" keeps the existing CSV and ends here, before anything is unpacked.
        if (FileMessage(question, 12) == CDlgMsg::IDC_NO) return;
    }

    std::string setPath = base.string();
    const fs::path temp = fs::path(folder) / "temp";
    const bool packed = fs::exists(base.string() + ".sez", ec);
    if (packed) {
        // Leftovers of an earlier export must go first, or the search for "*.set" below could pick
        // up an old set.
        if (fs::is_directory(temp, ec)) EmptyFolder(temp.string() + "/");
        else fs::create_directories(temp, ec);
        auto packer = OpenPacker();
        if (!packer) return;
        if (!packer->library->ExtractArchive(base.string() + ".sez", temp.string())) return;
        packer.reset();
        // The set named after the file is preferred; otherwise the first one found is taken.
        // Either way the path is handed on without ".set", like the unpacked case, which uses the
        // base path itself.
        if (fs::exists(temp / (file + ".set"), ec)) {
            setPath = (temp / file).string();
        } else {
            const auto sets = platform::FindFiles(temp, "*.set");
            if (sets.empty()) return;
            setPath = (temp / sets.front().stem()).string();
        }
    }

    const std::string version = GetFileVersionText((fs::path(m_strProgramFolder) / "Strivel").string());
    const std::string result = exportLogFile(setPath, csv.string(), &m_Language, &version, 0);
    if (!result.empty()) FileMessage(result, 1);
    // The extracted set can be deleted only now, since the export reads it from temp.
    if (packed) EmptyFolder(temp.string() + "/");
    // A damaged set is exported up to the damage: the note alone says so.
    const bool damagedOnly = result.rfind(kErrorLogFileDamaged, 0) == 0;
    if (!result.empty() && !damagedOnly)
        FileMessage(LanguageText(573, "Errors exporting log file.\nCheck available free space on USB drive."), 1);
}
