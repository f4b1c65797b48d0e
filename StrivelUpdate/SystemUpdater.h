#pragma once

// The system updater's sequence: the image verified, the watchdog paused,
// the operator program and the quality-system client closed, the logic's
// service stopped, the image's folders copied into their places (with the
// replaced files kept aside until the update has succeeded), the box's
// firmware checked, the command files run, and the service started again.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Strivel/UnitRestore/MaintenanceHost.h"
#include "StrivelUpdate/FileUpdates.h"

inline constexpr const char kUpdaterRequestMutex[] = "Strivel Updater";
inline constexpr const char kUpdaterAckMutex[] = "Strivel Logic Waiting for Updater";
inline constexpr int kUpdateSteps = 11;

struct UpdaterPaths {
    std::filesystem::path image;                       // the update image (the updater's folder)
    std::vector<std::filesystem::path> programFolders;  // the first that holds the logic host is the unit's
    std::filesystem::path dataFolder;                  // StrivelServer.svs and the public key
    std::filesystem::path systemFolder;                // where the image's system32 files go
    std::vector<std::filesystem::path> hpxFolders;      // the quality-system client's, first found
};

// What the updater shows: error boxes and update-command messages.
struct UpdaterUi {
    std::function<void()> step;
    std::function<void(const std::string& title, const std::string& text)> message;
};

class CSystemUpdater {
public:
    CSystemUpdater(UpdaterPaths paths, maintenance::Host host, UpdaterUi ui);
    ~CSystemUpdater();

    bool Run();

    // Writes the text to the debugger output and to UpdateError.txt in the
    // image; with `show`, also shows it.
    void ReportError(bool show, const std::string& text);
    bool CloseProgram(const std::string& name);

    // The program folder of the unit, or empty.
    std::filesystem::path FindProgramFolder() const;
    std::filesystem::path FindHpxFolder() const;

    // The port text and the hardware flag of the firmware step, from the text of StrivelServer.svs.
    static void ReadFirmwareSettings(const std::string& settings, std::string* port, bool* vexumHardware);

private:
    struct Backup;
    bool CopyWithBackup(const std::filesystem::path& source, const std::filesystem::path& target, Backup& backup);
    void Restore();
    void UpdateFirmware(const std::filesystem::path& programFolder);
    void Step();
    bool Fail(const std::string& text);

    UpdaterPaths m_paths;
    maintenance::Host m_host;
    UpdaterUi m_ui;
    std::vector<platform::ProcessEntry> m_processes;
    std::unique_ptr<maintenance::WatchdogPause> m_pause;
    std::vector<std::unique_ptr<Backup>> m_backups;
    bool m_serviceStopped = false;
};
