#pragma once

// The system updater's sequence: the image verified, the watchdog paused,
// the operator program and the quality-system client closed, the logic's
// service stopped, the image's folders copied into their places, the box's
// firmware checked, the command files run, and the service started again.
// Every change to an installed folder is noted in that folder's journal
// first and made by writing beside the target and renaming; a failure puts
// everything back and starts the service, and so does the next start after
// an updater that died midway. The image itself is only read.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/FileLock.h"
#include "Strivel/UnitRestore/MaintenanceHost.h"
#include "StrivelUpdate/FileUpdates.h"
#include "StrivelUpdate/UpdateJournal.h"

inline constexpr const char kUpdaterRequestMutex[] = "Strivel Updater";
inline constexpr const char kUpdaterAckMutex[] = "Strivel Logic Waiting for Updater";
inline constexpr int kUpdateSteps = 11;

struct UpdaterPaths {
    std::filesystem::path image;                       // the update image (the updater's folder)
    std::vector<std::filesystem::path> programFolders;  // the first that holds the logic host is the unit's
    std::filesystem::path dataFolder;                  // StrivelServer.svs
    std::filesystem::path keyFile;                     // the update key (root's)
    std::filesystem::path systemFolder;                // where the image's system32 files go
    std::vector<std::filesystem::path> hpxFolders;      // the quality-system client's, first found
};

// The folders of a system installed from the package, below `root` ("/" on a unit).
UpdaterPaths InstalledPaths(const std::filesystem::path& root, const std::filesystem::path& image);

// What the updater shows: error boxes and update-command messages.
struct UpdaterUi {
    std::function<void()> step;
    std::function<void(const std::string& title, const std::string& text)> message;
    // After every change to an installed file (test hook).
    std::function<void()> changed;
};

class CSystemUpdater {
public:
    CSystemUpdater(UpdaterPaths paths, maintenance::Host host, UpdaterUi ui);
    ~CSystemUpdater();

    bool Run();

    enum class Recovery { Nothing, RolledBack, Finished, Failed };
    // Looks for the journals of an update that did not finish: puts the unit
    // back as it was before it (or, when that update had already succeeded
    // as a whole, clears what it kept) and starts the logic's service. While
    // another updater runs, its journals are left alone and the result is
    // Failed (the service must not start under a running update).
    // `startService` false: the service's own start runs this, and goes on by itself.
    Recovery Recover(std::string* error, bool startService = true);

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
    std::vector<std::filesystem::path> InstalledFolders() const;
    update::CUpdateJournal* JournalFor(const std::filesystem::path& root, std::string* error);
    bool CopyInto(const std::filesystem::path& source, const std::filesystem::path& target);
    void RollBackAll();
    void Commit(const std::filesystem::path& programFolder);
    void UpdateFirmware(const std::filesystem::path& programFolder);
    void Step();
    bool Fail(const std::string& text);

    UpdaterPaths m_paths;
    maintenance::Host m_host;
    UpdaterUi m_ui;
    std::vector<platform::ProcessEntry> m_processes;
    std::unique_ptr<maintenance::WatchdogPause> m_pause;
    bool HoldUpdateLock(std::string* error);

    std::vector<std::unique_ptr<update::CUpdateJournal>> m_journals;
    std::unique_ptr<platform::FileLock> m_lock;  // on the program folder: one updater at a time
    bool m_serviceStopped = false;
};
