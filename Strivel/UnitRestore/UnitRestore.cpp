/*
 * Carries out the unit reset and the unit-mode switch as one fixed sequence: pause the watchdog,
 * stop the logic service, change files, start the service, end the pause. The order matters
 * because m_pause must cover the whole time the service is down. Steps report through Failed,
 * which keeps the first reason in m_error, so later failures in the same run don't hide the cause.
 * FindProcess searches only the snapshot that the last RefreshProcessList took.
 */
#include "Strivel/UnitRestore/UnitRestore.h"

#include <cerrno>
#include <cstring>

#include "Platform/Trace.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/SettingsKeys.h"

namespace {

constexpr const char kCurSettings[] = "CurSettings";
constexpr int32_t kBaud921600 = 921600;
constexpr int32_t kBaud2000000 = 2000000;
constexpr uint8_t kVexumHardware = 2;

// Any choice but 1 gives the higher rate, 0 included: BaudOf(1) is 921600, BaudOf(0) and BaudOf(2)
// are 2000000.
int32_t BaudOf(uint8_t choice) { return choice == 1 ? kBaud921600 : kBaud2000000; }

}  // namespace

CUnitRestore::CUnitRestore(std::filesystem::path folder, maintenance::Host host)
    : m_folder(std::move(folder)), m_host(std::move(host)) {}

CUnitRestore::~CUnitRestore() = default;

// Without a listProcesses callback the list becomes empty, which PauseWatchdog takes as no
// watchdog running.
void CUnitRestore::RefreshProcessList() { m_processes = m_host.listProcesses ? m_host.listProcesses() : decltype(m_processes){}; }

uint32_t CUnitRestore::FindProcess(std::string_view name) const { return maintenance::FindProcess(m_processes, name); }

// True also when no watchdog runs; m_pause then stays as it was, so success does not imply
// Paused().
bool CUnitRestore::PauseWatchdog() {
    RefreshProcessList();
    if (!FindProcess(maintenance::kWatchdogProgram)) return true;
    m_pause = maintenance::WatchdogPause::Request(kResetRequestMutex, kResetAckMutex, m_host.timings.pauseTries,
                                                  m_host.timings.pauseGap);
    return m_pause != nullptr;
}

// Returns false in every case, so callers can write "return Failed(...)" or "ok = Failed(...)".
// Each text is traced, but only the first since m_error was cleared is kept.
bool CUnitRestore::Failed(std::string text) {
    platform::DebugTrace("UnitRestore: " + text);
    if (m_error.empty()) m_error = std::move(text);
    return false;
}

// A failed stop also ends the pause here, so both sequences can return at once without calling
// EndPause.
bool CUnitRestore::StopLogicService() {
    if (maintenance::StopService(m_host, maintenance::kLogicService)) return true;
    EndPause();
    return Failed("The logic service could not be stopped (this user may not be allowed to stop it).");
}

bool CUnitRestore::StartLogicService() {
    return m_host.services->StartService(maintenance::kLogicService, m_host.timings.serviceLimit);
}

int CUnitRestore::ClearCurrentSettings(bool clearAll) {
    const int rc = maintenance::DeleteFolderContents(m_folder / kCurSettings, true, clearAll);
    // Kept machine files leave the folder standing: no error.
    if (rc == 0 || (rc == ENOTEMPTY && !clearAll)) return 0;
    platform::DebugTrace("UnitRestore: CurSettings not cleared, error " + std::to_string(rc));
    return rc;
}

// Takes a new process list, since the one from PauseWatchdog may be out of date by now. A program
// that is not running counts as closed.
bool CUnitRestore::CloseOperatorProgram() {
    RefreshProcessList();
    const uint32_t id = FindProcess(maintenance::kOperatorProgram);
    if (!id) return true;
    return m_host.endProcess && m_host.endProcess(id, m_host.timings.closeWait);
}

// Deletes CurSettings before touching the server settings, so a failed delete leaves that file as
// it was. From the delete onwards, failures only clear ok, and control still reaches the restart
// of the service.
bool CUnitRestore::ResetToFactory(uint8_t hardware, uint8_t port, uint8_t baud) {
    m_error.clear();
    if (!PauseWatchdog()) return Failed("The watchdog did not pause.");
    if (!StopLogicService()) return false;
    bool ok = true;
    if (const int rc = ClearCurrentSettings(true)) {
        // Nothing else changes when the current settings cannot all go.
        ok = Failed("The current settings could not be deleted: " + std::string(std::strerror(rc)) + ".");
    }

    CConfigFile file;
    file.SetPath(m_folder / strivel::settings::kServerSettingsFile);
    CConfigBase store;
    // A missing file leaves the store empty: the new file holds the keys set here.
    std::error_code ec;
    const bool exists = std::filesystem::exists(file.Path(), ec);
    // An unreadable file is never replaced by one that holds only these keys.
    if (ok && exists && !file.Load(&store)) ok = Failed("The server settings could not be read: " + file.LastError());
    if (ok) {
        store.SetInt(hardware, "NewHardware");
        // The baud rate and port are written for this hardware only; other choices leave any
        // stored values alone. A baud of 0 is stored as 2000000 here.
        if (hardware == kVexumHardware) {
            store.SetInt(BaudOf(baud), "VexumBaudRate");
            store.SetInt(port, "VexumDAQ");
        }
        if (!file.Save(&store)) ok = Failed("The server settings could not be written: " + file.LastError());
    }
    if (!StartLogicService()) ok = Failed("The logic service did not start.");
    EndPause();
    return ok;
}

// Writes the settings first and clears CurSettings after, the reverse of ResetToFactory. A failed
// delete therefore returns false with the new keys already saved.
bool CUnitRestore::ChangeUnitMode(uint8_t unitMode, uint8_t linkMode, uint8_t hardware, uint8_t port, bool restart,
                                  bool clearAll, uint8_t baud) {
    m_error.clear();
    if (!PauseWatchdog()) return Failed("The watchdog did not pause.");
    if (!StopLogicService()) return false;
    if (!CloseOperatorProgram()) {
        StartLogicService();
        EndPause();
        return Failed("The operator program could not be closed.");
    }

    CConfigFile file;
    file.SetPath(m_folder / strivel::settings::kServerSettingsFile);
    CConfigBase store;
    bool written = false;
    if (!file.Load(&store)) {
        Failed("The server settings could not be read: " + file.LastError());
    } else {
        store.SetInt(unitMode, "UnitMode");
        store.SetInt(linkMode, "HPXEnabled");
        store.SetInt(hardware, "NewHardware");
        if (hardware == kVexumHardware) {
            // Unlike the reset, a baud of 0 keeps the rate already in the file.
            if (baud != 0) store.SetInt(BaudOf(baud), "VexumBaudRate");
            store.SetInt(port, "VexumDAQ");
        }
        written = file.Save(&store);
        if (!written) {
            Failed("The server settings could not be written: " + file.LastError());
        } else if (const int rc = ClearCurrentSettings(clearAll)) {
            Failed("The current settings could not be deleted: " + std::string(std::strerror(rc)) + ".");
            written = false;
        }
    }

    // The machine restarts only onto settings that were written whole.
    if (restart && written) {
        // An accepted restart returns with the service stopped and the pause held until this
        // object goes. A refused one leaves written true, so the switch still succeeds if the
        // service starts.
        if (m_host.system->Reboot()) return true;
        platform::DebugTrace("UnitRestore: the restart was refused; starting the logic service");
    }
    if (!StartLogicService()) written = Failed("The logic service did not start.");
    EndPause();
    return written;
}
