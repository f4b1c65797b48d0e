#include "StrivelUpdate/SystemUpdater.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/AutoMaker.h"
#include "StrivelUpdate/FolderCopy.h"
#include "StrivelUpdate/UpdateImage.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kMonitorProgram[] = "svmonitor";
constexpr const char kHpxClient[] = "hostfw.client.winform";
constexpr const char kBackupFolder[] = ".strivel-update-backup";

// The firmware tool of the program folder, loaded once per folder and never
// unloaded; a folder whose tool is missing is looked at again next time.
platform::Module* FirmwareTool(const fs::path& programFolder) {
    static std::mutex lock;
    static std::map<fs::path, std::unique_ptr<platform::Module>> loaded;
    std::lock_guard guard(lock);
    auto& tool = loaded[programFolder];
    if (!tool) tool = platform::Module::LoadPath(programFolder / (std::string(kAutoMakerModule) + ".so"));
    return tool.get();
}

}  // namespace

// The files a copy replaced (kept in a folder beside them) and the files it added.
struct CSystemUpdater::Backup {
    fs::path target;
    fs::path keep;
    std::vector<fs::path> replaced;  // relative to target
    std::vector<fs::path> added;
};

CSystemUpdater::CSystemUpdater(UpdaterPaths paths, maintenance::Host host, UpdaterUi ui)
    : m_paths(std::move(paths)), m_host(std::move(host)), m_ui(std::move(ui)) {}

CSystemUpdater::~CSystemUpdater() = default;

void CSystemUpdater::Step() {
    if (m_ui.step) m_ui.step();
}

void CSystemUpdater::ReportError(bool show, const std::string& text) {
    platform::DebugTrace(text);
    std::error_code ec;
    if (!platform::WriteFileAtomic(m_paths.image / update::kUpdateErrorName, text, &ec))
        platform::DebugTrace("Cannot write " + (m_paths.image / update::kUpdateErrorName).string() + ": " + ec.message());
    if (show && m_ui.message) {
        m_ui.message("Update Error", text + "\nError saved to\n" + (m_paths.image / update::kUpdateErrorName).string());
        m_ui.message("Update Errors", text);
    }
}

bool CSystemUpdater::Fail(const std::string& text) {
    ReportError(true, text);
    // A failure after the service went down puts back what was replaced and
    // starts the logic again: the unit is never left stopped.
    Restore();
    if (m_serviceStopped) m_host.services->StartService(maintenance::kLogicService, m_host.timings.serviceLimit);
    m_pause.reset();
    return false;
}

bool CSystemUpdater::CloseProgram(const std::string& name) {
    const uint32_t id = maintenance::FindProcess(m_processes, name);
    if (!id) return true;
    return m_host.endProcess && m_host.endProcess(id, std::chrono::milliseconds(5000));
}

fs::path CSystemUpdater::FindProgramFolder() const {
    std::error_code ec;
    for (const auto& folder : m_paths.programFolders)
        if (fs::exists(folder / "Strivel", ec) || fs::exists(folder / "StrivelService", ec)) return folder;
    return {};
}

fs::path CSystemUpdater::FindHpxFolder() const {
    std::error_code ec;
    for (const auto& folder : m_paths.hpxFolders)
        if (fs::is_directory(folder, ec)) return folder;
    return {};
}

void CSystemUpdater::ReadFirmwareSettings(const std::string& settings, std::string* port, bool* vexumHardware) {
    port->clear();
    *vexumHardware = false;
    bool portSeen = false, hardwareSeen = false;
    std::istringstream lines(settings);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t comma = line.find(',');
        if (!portSeen && line.find("VexumDAQ") != std::string::npos) {
            portSeen = true;
            *port = "COM" + (comma == std::string::npos ? std::string() : line.substr(comma + 1));
        }
        if (!hardwareSeen && line.find("NewHardware") != std::string::npos) {
            hardwareSeen = true;
            *vexumHardware = comma != std::string::npos && std::atoi(line.c_str() + comma + 1) == 2;
        }
    }
}

bool CSystemUpdater::CopyWithBackup(const fs::path& source, const fs::path& target, Backup& backup) {
    backup.target = target;
    backup.keep = target / kBackupFolder;
    std::error_code ec;
    maintenance::DeleteFolderContents(backup.keep, true, true);
    // What the copy will replace is kept first; what it adds is noted.
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (!fs::is_regular_file(st)) continue;
        const fs::path relative = fs::relative(it->path(), source);
        if (!relative.empty() && relative.begin()->string().rfind('.', 0) == 0) continue;
        const fs::path existing = target / relative;
        if (fs::is_regular_file(fs::symlink_status(existing, ec))) {
            fs::create_directories((backup.keep / relative).parent_path(), ec);
            fs::copy_file(existing, backup.keep / relative, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                platform::DebugTrace("Cannot keep " + existing.string() + ": " + ec.message());
                return false;
            }
            backup.replaced.push_back(relative);
        } else if (!fs::exists(fs::symlink_status(existing, ec))) {
            backup.added.push_back(relative);
        }
    }
    return update::CopyFolderTree(source, target, "*.*") != update::CopyResult::Failed;
}

void CSystemUpdater::Restore() {
    std::error_code ec;
    for (auto it = m_backups.rbegin(); it != m_backups.rend(); ++it) {
        Backup& b = **it;
        for (const auto& relative : b.added) fs::remove(b.target / relative, ec);
        for (const auto& relative : b.replaced) {
            fs::copy_file(b.keep / relative, b.target / relative, fs::copy_options::overwrite_existing, ec);
            if (ec) platform::DebugTrace("Cannot restore " + (b.target / relative).string() + ": " + ec.message());
        }
        maintenance::DeleteFolderContents(b.keep, true, true);
    }
    m_backups.clear();
}

void CSystemUpdater::UpdateFirmware(const fs::path& programFolder) {
    std::string settings, port;
    bool vexum = false;
    platform::ReadWholeFile(m_paths.dataFolder / "StrivelServer.svs", settings, 1 << 20);
    ReadFirmwareSettings(settings, &port, &vexum);
    if (!vexum) return;
    platform::DebugTrace("Vexum DAQ Found");
    const fs::path hardware = m_paths.image / "Hardware";
    const auto firmware = platform::FindFiles(hardware, "*.s19");
    if (firmware.empty()) return;
    platform::DebugTrace("Firmware file found");
    // The firmware tool is the installed one, never a module from the drive;
    // the drive gives only the firmware file, which the image's signature covers.
    platform::Module* tool = FirmwareTool(programFolder);
    if (!tool) return;
    auto* check = tool->Function<CheckAndUpdateFirmwareFn>(kCheckAndUpdateFirmwareExport);
    if (!check) return;
    const std::string hardwareFolder = hardware.string() + "/";
    const uint8_t code = check(kAutoMakerRevision, port.c_str(), firmware.front().c_str(), hardwareFolder.c_str());
    if (code == FIRMWARE_UPDATED) {
        platform::DebugTrace("Firmware update complete");
    } else if (code == FIRMWARE_CURRENT) {
        platform::DebugTrace("No firmware update needed");
    } else {
        platform::DebugTrace("Firmware update failed");
        if (const char* text = AutoMakerFailureText(code)) platform::DebugTrace(text);
    }
}

bool CSystemUpdater::Run() {
    // 0. Nothing of an image that does not verify is used, and nothing is stopped for it.
    const auto key = update::LoadPublicKey(m_paths.dataFolder / update::kPublicKeyName);
    if (!key) return Fail("Update refused: this unit holds no update key");
    std::string why;
    if (!update::VerifyUpdateImage(m_paths.image, *key, &why)) return Fail("Update refused: " + why);

    m_processes = m_host.listProcesses ? m_host.listProcesses() : decltype(m_processes){};
    if (maintenance::FindProcess(m_processes, kMonitorProgram)) return Fail("Unable to update this version of Strivel900");
    Step();

    if (maintenance::FindProcess(m_processes, maintenance::kWatchdogProgram)) {
        bool refused = false;
        m_pause = maintenance::WatchdogPause::Request(kUpdaterRequestMutex, kUpdaterAckMutex,
                                                     m_host.timings.pauseTries, m_host.timings.pauseGap, &refused);
        if (refused) return false;
        if (!m_pause) return Fail("Unable to pause Strivel Watch Dog");
    }
    Step();
    if (!CloseProgram(maintenance::kOperatorProgram)) return Fail("Failed to close Strivel");
    Step();
    if (!CloseProgram(kHpxClient)) return Fail("Failed to close HPX");
    Step();

    std::string pending;
    if (!m_host.services->ServiceExists(maintenance::kLogicService)) pending = "Strivel software is not installed.";
    m_serviceStopped = true;
    if (!maintenance::StopService(m_host, maintenance::kLogicService)) return Fail("Strivel Logic unable to terminate");
    Step();

    const fs::path programFolder = FindProgramFolder();
    if (programFolder.empty()) return Fail(pending.empty() ? "Unable to find Strivel.exe" : pending);

    // 7. System files, 9. program files; any copy that fails ends the update.
    struct Copy {
        fs::path source, target;
    };
    const Copy systemCopy{m_paths.image / "system32", m_paths.systemFolder};
    const Copy programCopy{m_paths.image / "SVSoftware", programFolder};
    for (const Copy& c : {systemCopy, programCopy}) {
        std::error_code ec;
        if (c.target.empty() || !fs::is_directory(c.source, ec)) continue;
        m_backups.push_back(std::make_unique<Backup>());
        if (!CopyWithBackup(c.source, c.target, *m_backups.back()))
            return Fail("Unable to copy the update files to " + c.target.string());
    }
    Step();

    UpdateFirmware(programFolder);
    update::RunFileUpdates(programFolder, m_paths.image / "SVSoftware", update::kFileUpdatesName, m_ui.message);
    Step();

    const fs::path hpx = FindHpxFolder();
    Step();
    if (!hpx.empty()) {
        std::error_code ec;
        if (fs::is_directory(m_paths.image / "HPXSoftware", ec)) {
            m_backups.push_back(std::make_unique<Backup>());
            if (!CopyWithBackup(m_paths.image / "HPXSoftware", hpx, *m_backups.back()))
                return Fail("Unable to copy the update files to " + hpx.string());
        }
        update::RunFileUpdates(hpx, m_paths.image / "HPXSoftware", update::kFileUpdatesName, m_ui.message);
    }
    Step();

    // The update stands: what was kept aside goes.
    for (const auto& b : m_backups) maintenance::DeleteFolderContents(b->keep, true, true);
    m_backups.clear();
    if (!m_host.services->StartService(maintenance::kLogicService, m_host.timings.serviceLimit))
        platform::DebugTrace("Update: the logic service did not start");
    Step();
    m_pause.reset();
    Step();
    return true;
}
