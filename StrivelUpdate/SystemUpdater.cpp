/*
 * Installs an update image on the unit. Run takes the lock, settles what an interrupted update
 * left, verifies the image, and only then stops programs and the logic service, copies the image's
 * folders, runs the firmware tool and the command files, and commits. Copies and command files
 * write through one journal per root folder, held in m_journals, so that Fail can put the folders
 * back. Commit leaves a mark in the program folder, by which Recover tells an update to be
 * finished from one to be rolled back.
 */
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

// The firmware tool of the program folder, loaded once per folder and never
// unloaded; a folder whose tool is missing is looked at again next time.
platform::Module* FirmwareTool(const fs::path& programFolder) {
    // The map is shared by all updaters of the process, so lookup and loading happen under one
    // lock. Loaded entries are not replaced or erased, which keeps the returned pointer valid.
    static std::mutex lock;
    static std::map<fs::path, std::unique_ptr<platform::Module>> loaded;
    std::lock_guard guard(lock);
    auto& tool = loaded[programFolder];
    if (!tool) tool = platform::Module::LoadPath(programFolder / (std::string(kAutoMakerModule) + ".so"));
    return tool.get();
}

}  // namespace

// The parts are written without a leading "/" on purpose: joining an absolute path would drop
// root. With root "/" the programs are in /opt/strivel/bin, with "/mnt/x" in
// /mnt/x/opt/strivel/bin.
UpdaterPaths InstalledPaths(const fs::path& root, const fs::path& image) {
    UpdaterPaths paths;
    paths.image = image;
    paths.programFolders = {root / "opt/strivel/bin"};
    paths.dataFolder = root / "var/lib/strivel";
    paths.keyFile = update::InstalledKeyFile(root);
    paths.systemFolder = root / "usr/local/lib/strivel";
    paths.hpxFolders = {root / "opt/hpx"};
    return paths;
}

CSystemUpdater::CSystemUpdater(UpdaterPaths paths, maintenance::Host host, UpdaterUi ui)
    : m_paths(std::move(paths)), m_host(std::move(host)), m_ui(std::move(ui)) {}

CSystemUpdater::~CSystemUpdater() = default;

void CSystemUpdater::Step() {
    // The hook may be left empty; calling an empty std::function would throw.
    if (m_ui.step) m_ui.step();
}

// The text goes to the trace and into a file on the image's own drive; failing to write that file
// is only traced, so it cannot hide the first error.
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

// Returns false so that Run can end with "return Fail(...)". The order matters: files go back
// first, so the logic starts on the old ones, and the watchdog's pause is lifted last, when the
// service has been started. Before the stop m_serviceStopped is false and no service is started;
// with no journal open, as when the lock was refused, no folder is touched.
bool CSystemUpdater::Fail(const std::string& text) {
    ReportError(true, text);
    // A failure after the service went down puts back what was replaced and
    // starts the logic again: the unit is never left stopped.
    RollBackAll();
    if (m_serviceStopped) m_host.services->StartService(maintenance::kLogicService, m_host.timings.serviceLimit);
    m_pause.reset();
    return false;
}

// Looks in the process list that Run took, so Run must fill it first. An id of 0 means the program
// is not running, which is success; a running program without an endProcess hook counts as not
// closed.
bool CSystemUpdater::CloseProgram(const std::string& name) {
    const uint32_t id = maintenance::FindProcess(m_processes, name);
    if (!id) return true;
    return m_host.endProcess && m_host.endProcess(id, std::chrono::milliseconds(5000));
}

// The first folder holding either program wins. An empty path means nothing is installed, and
// callers must test for it before joining names to it.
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

// Takes the first line containing each word and ignores later ones: "VexumDAQ,3" gives port
// "COM3", and "NewHardware,2" gives true, as only the value 2 does. A line without a comma still
// counts as the first, leaving the port at "COM" or the hardware at false. The port is the whole
// rest of the line, while atoi stops at the first character that is not a digit.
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

// Recover looks for journals in these folders only, so a folder that Run changes through
// JournalFor has to be in this list, or an interrupted update of it would not be put back.
std::vector<fs::path> CSystemUpdater::InstalledFolders() const {
    std::vector<fs::path> folders = m_paths.programFolders;
    if (!m_paths.systemFolder.empty()) folders.push_back(m_paths.systemFolder);
    folders.insert(folders.end(), m_paths.hpxFolders.begin(), m_paths.hpxFolders.end());
    return folders;
}

// Gives the same journal for the same root, so that the copy and the command file of one folder
// are undone together. A journal enters m_journals only once Begin has succeeded. The pointers
// handed out stay valid while the vector grows, because it holds unique_ptrs; RollBackAll and
// Commit end them.
update::CUpdateJournal* CSystemUpdater::JournalFor(const fs::path& root, std::string* error) {
    for (const auto& j : m_journals)
        if (j->Root() == root) return j.get();
    auto journal = std::make_unique<update::CUpdateJournal>();
    journal->afterChange = m_ui.changed;
    if (!journal->Begin(root, error)) return nullptr;
    m_journals.push_back(std::move(journal));
    return m_journals.back().get();
}

bool CSystemUpdater::CopyInto(const fs::path& source, const fs::path& target) {
    std::string error;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(target, ec))) fs::create_directories(target, ec);
    update::CUpdateJournal* journal = JournalFor(target, &error);
    if (!journal) {
        platform::DebugTrace(error);
        return false;
    }
    // The defaults stay: existing files are overwritten, and a file that fails is tried once more
    // after a second, so Replace can be called twice for the same file.
    update::CopyOptions options;
    options.place = [journal](const fs::path& from, const fs::path& to) {
        std::string why;
        if (journal->Replace(from, to, &why)) return true;
        platform::DebugTrace(why);
        return false;
    };
    // NothingFound passes as success: a source folder with nothing in it does not end the update.
    return update::CopyFolderTree(source, target, "*.*", options) != update::CopyResult::Failed;
}

// Undoes the folders in the reverse of the order they were begun in. One that fails is traced and
// the rest are still rolled back.
void CSystemUpdater::RollBackAll() {
    for (auto it = m_journals.rbegin(); it != m_journals.rend(); ++it) {
        std::string error;
        if (!update::RollBack((*it)->Root(), &error)) platform::DebugTrace("Update: " + error);
    }
    m_journals.clear();
}

void CSystemUpdater::Commit(const fs::path& programFolder) {
    // One mark makes the whole update stand: a crash from here on finishes it.
    std::error_code ec;
    const fs::path mark = programFolder / update::kBackupFolder / update::kCommittedName;
    fs::create_directories(mark.parent_path(), ec);
    if (!platform::WriteFileAtomic(mark, "", &ec)) platform::DebugTrace("Update: cannot mark the update done: " + ec.message());
    // The program folder comes last because its backup folder holds the mark. Were the mark gone
    // while another folder still had a journal, Recover would take that folder for an unfinished
    // update and put its old files back beside the new programs.
    for (const auto& j : m_journals)
        if (j->Root() != programFolder) update::Finish(j->Root());
    update::Finish(programFolder);
    m_journals.clear();
}

// The program folder itself is the lock: nothing is left in it.
bool CSystemUpdater::HoldUpdateLock(std::string* error) {
    // Run takes the lock and then calls Recover, which asks for it again; the second request must
    // not compete with the first.
    if (m_lock) return true;
    const fs::path folder = FindProgramFolder();
    if (folder.empty()) return true;  // nothing installed, nothing to guard
    std::error_code ec;
    m_lock = platform::FileLock::TryExclusiveFolder(folder, &ec);
    // Only the "try again" code means that someone else holds the lock; other errors are reported
    // with the folder and their own text.
    if (!m_lock) *error = ec == std::errc::resource_unavailable_try_again ? "another update is running"
                                                                         : "cannot lock " + folder.string() + ": " + ec.message();
    return m_lock != nullptr;
}

CSystemUpdater::Recovery CSystemUpdater::Recover(std::string* error, bool startService) {
    std::error_code ec;
    // Commit writes its mark into the program folder, so only the program folders are asked for
    // it.
    bool committed = false;
    for (const auto& folder : m_paths.programFolders)
        committed = committed || fs::exists(folder / update::kBackupFolder / update::kCommittedName, ec);
    bool pending = committed;
    for (const auto& folder : InstalledFolders()) pending = pending || update::HasJournal(folder);
    // Leaves before the lock is taken, so a call with nothing left over does not disturb an
    // updater at work.
    if (!pending) return Recovery::Nothing;
    if (!HoldUpdateLock(error)) return Recovery::Failed;
    Recovery result = committed ? Recovery::Finished : Recovery::Nothing;
    for (const auto& folder : InstalledFolders()) {
        if (committed) {
            update::Finish(folder);
            continue;
        }
        // Asked again now that the lock is held: the journal seen above may have been settled by
        // another updater in the meantime. If that holds for all folders, the result stays
        // Nothing.
        if (!update::HasJournal(folder)) continue;
        // Changes Nothing only, so a failure sticks: when the first folder fails and the second
        // goes back well, the result is still Failed.
        if (result == Recovery::Nothing) result = Recovery::RolledBack;
        if (!update::RollBack(folder, error)) result = Recovery::Failed;
    }
    if (result == Recovery::Nothing) return result;
    platform::DebugTrace(result == Recovery::Failed      ? "Update: an unfinished update could not be put back: " + *error
                         : result == Recovery::Finished ? std::string("Update: a finished update was cleared")
                                                        : std::string("Update: an unfinished update was put back"));
    // After a failed roll back the service is not started here, since the folders may hold a mix
    // of old and new files.
    if (startService && result != Recovery::Failed && !m_host.services->StartService(maintenance::kLogicService, m_host.timings.serviceLimit))
        platform::DebugTrace("Update: the logic service did not start");
    return result;
}

// Returns no result: whatever happens here goes to the trace at most, and the update continues.
// Without a "NewHardware" line of value 2 in the settings nothing is attempted, which also covers
// settings that stay empty.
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
    // Only the first file found is passed on, together with the port from the settings and the
    // folder with the "/" added above.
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
    // One updater at a time; an update that died midway is put back (and the logic started) first.
    std::string why;
    // The lock comes before Recover, which changes the installed folders, and before the image is
    // looked at.
    if (!HoldUpdateLock(&why)) return Fail("Update refused: " + why);
    if (Recover(&why) == Recovery::Failed) return Fail("An unfinished update could not be put back: " + why);

    // Nothing of an image that does not verify is used, and nothing is stopped for it.
    const auto key = update::LoadTrustedKey(m_paths.keyFile, &why);
    if (!key) return Fail("Update refused: " + why);
    if (!update::VerifyUpdateImage(m_paths.image, *key, &why)) return Fail("Update refused: " + why);

    // Taken once and used for all the program checks below. Without the hook the list is empty and
    // no program is found running.
    m_processes = m_host.listProcesses ? m_host.listProcesses() : decltype(m_processes){};
    if (maintenance::FindProcess(m_processes, kMonitorProgram)) return Fail("Unable to update this version of Strivel900");
    Step();

    // The watchdog is paused before anything is closed, and m_pause holds it until the logic
    // service has been started again, at the end or in Fail.
    if (maintenance::FindProcess(m_processes, maintenance::kWatchdogProgram)) {
        bool refused = false;
        m_pause = maintenance::WatchdogPause::Request(kUpdaterRequestMutex, kUpdaterAckMutex,
                                                     m_host.timings.pauseTries, m_host.timings.pauseGap, &refused);
        // A refusal ends the run without Fail: no error is reported, and nothing has been closed
        // or copied yet that would have to be put back.
        if (refused) return false;
        if (!m_pause) return Fail("Unable to pause Strivel Watch Dog");
    }
    Step();
    if (!CloseProgram(maintenance::kOperatorProgram)) return Fail("Failed to close Strivel");
    Step();
    if (!CloseProgram(kHpxClient)) return Fail("Failed to close HPX");
    Step();

    std::string pending;
    // A missing service is not yet an error. The text is kept and used only if no program folder
    // is found either, where it tells more than the general message.
    if (!m_host.services->ServiceExists(maintenance::kLogicService)) pending = "Strivel software is not installed.";
    // Set before the attempt, so that Fail starts the service again even when stopping it went
    // wrong halfway.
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
        // An image may carry only some of the folders; a missing source, or a unit without a
        // system folder, skips that copy.
        if (c.target.empty() || !fs::is_directory(c.source, ec)) continue;
        if (!CopyInto(c.source, c.target)) return Fail("Unable to copy the update files to " + c.target.string());
    }
    Step();

    // Comes after the program copy, so a tool loaded here for the first time is the one now in the
    // program folder, which the copy may just have replaced.
    UpdateFirmware(programFolder);
    // The journal begun by the copy above, or a new one when the image had no program files.
    // RunFileUpdates returns nothing, so a command that fails does not end the update.
    update::CUpdateJournal* programJournal = JournalFor(programFolder, &why);
    if (!programJournal) return Fail("Unable to update " + programFolder.string() + ": " + why);
    update::RunFileUpdates(programFolder, m_paths.image / "SVSoftware", update::kFileUpdatesName, m_ui.message,
                           programJournal);
    Step();

    const fs::path hpx = FindHpxFolder();
    // Steps stand outside the conditions, so a unit without HPX moves the bar as far as one with
    // it: eleven steps in a full run.
    Step();
    if (!hpx.empty()) {
        std::error_code ec;
        if (fs::is_directory(m_paths.image / "HPXSoftware", ec) && !CopyInto(m_paths.image / "HPXSoftware", hpx))
            return Fail("Unable to copy the update files to " + hpx.string());
        // Begun even when the image has no HPX folder; RunFileUpdates then finds no command file
        // and changes nothing.
        update::CUpdateJournal* hpxJournal = JournalFor(hpx, &why);
        if (!hpxJournal) return Fail("Unable to update " + hpx.string() + ": " + why);
        update::RunFileUpdates(hpx, m_paths.image / "HPXSoftware", update::kFileUpdatesName, m_ui.message, hpxJournal);
    }
    Step();

    // The update stands: what was kept aside goes.
    Commit(programFolder);
    // After Commit there is no way back, so a service that does not start is traced and the update
    // still counts as done. The pause is lifted only after this attempt.
    if (!m_host.services->StartService(maintenance::kLogicService, m_host.timings.serviceLimit))
        platform::DebugTrace("Update: the logic service did not start");
    Step();
    m_pause.reset();
    Step();
    return true;
}
