#pragma once

// The watchdog's desktop agent: serves the watchdog's commands on the
// desktop (start programs, offer update programs found on removable drives,
// show update progress). Every window lives on the GUI thread, which also
// runs the dispatcher every 500 ms; the link's receive thread only queues.

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Processes.h"
#include "Platform/Ui/Dialog.h"
#include "SVWatchDog/WatchdogLink.h"
#include "Shared/Cmd/CommandQueue.h"
#include "StrivelUpdate/UpdateImage.h"

class QTimer;

enum WatchdogHelperCommand : uint8_t {
    WDG_START_MAIN_PROGRAM = 1,
    WDG_START_HPX_CLIENT = 2,
    CMD_GENERIC = 55,
    WDG_FIND_UPDATES = 100,
    WDG_PROGRESS_OPEN = 200,
    WDG_PROGRESS_STEP = 210,
    WDG_PROGRESS_CLOSE = 220,
};

struct UpdateCandidate {
    std::string path;
    uint16_t version[4] = {};
};

// The update-program selection window: one line per candidate.
class CDlgSelectUpdate : public ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_LIST = 1001, IDC_CAPTION = 1002 };
    explicit CDlgSelectUpdate(const std::vector<UpdateCandidate>& candidates);
    void OnCommand(int id) override;
    // The chosen candidate's index, -1 for none.
    int Chosen() const { return m_nChosen; }

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;

private:
    int m_nChosen = -1;
};

// The update progress window.
class CDlgUpdateProgress : public ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_TEXT = 1000, IDC_PROGRESS = 1002, IDC_MESSAGE = 1003 };
    CDlgUpdateProgress();
    void Step();
    void ShowMessage(const QString& text);
    // Ends the window's loop; the window goes with it.
    void CloseWindow();
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    void OnClose() override { CloseWindow(); }
};

class CWatchDogAgent : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::vector<platform::ProcessEntry>()> listProcesses;
        std::function<bool(const std::string& program)> startProgram;
        std::function<std::vector<std::filesystem::path>()> removableFolders;
        // Runs the selection window and returns the chosen index (-1 for none).
        std::function<int(CDlgSelectUpdate& window)> runSelection;
    };
    // `ownFolder` holds the operator program; `hpxFolder` the quality-system client;
    // `updateKey` is the key the offered update programs must be signed with.
    CWatchDogAgent(std::filesystem::path ownFolder, std::filesystem::path hpxFolder,
                   std::optional<update::PublicKey> updateKey, Hooks hooks);
    ~CWatchDogAgent() override;

    // Connects (retrying every 500 ms on the GUI thread's timer) and serves.
    void Start(const std::string& endpoint = kWatchdogEndpoint);
    // One pass: every queued command acted on, then every reply sent.
    void Dispatch();
    void Act(const CCmdBase& cmd);

    std::vector<UpdateCandidate> FindUpdates() const;
    CDlgUpdateProgress* ProgressWindow() const { return m_progress.data(); }
    bool Connected() const { return m_link.IsConnected(); }
    CommandQueue& Outgoing() { return m_outgoing; }
    // Counts the commands from the watchdog acted on so far.
    uint64_t Served() const { return m_nServed; }

private:
    void StartProgram(const std::filesystem::path& folder, const std::string& name);
    void OfferUpdates();
    void Tick();

    std::filesystem::path m_ownFolder, m_hpxFolder;
    std::optional<update::PublicKey> m_updateKey;
    Hooks m_hooks;
    CommandQueue m_incoming, m_outgoing;
    CWatchdogLink m_link{m_incoming};
    std::string m_endpoint;
    QTimer* m_timer = nullptr;
    QPointer<CDlgUpdateProgress> m_progress;
    uint64_t m_nServed = 0;
};

// The real hooks: /proc, a detached start, the mounted removable drives, a modal run.
CWatchDogAgent::Hooks RealAgentHooks();

// The text of a generic record from the watchdog for the progress window;
// nothing when the record does not decode.
std::optional<std::string> ProgressMessageText(const CCmdBase& cmd);

// The product version stamped into an update program ("StrivelProductVersion=a.b.c.d").
bool ReadVersionStamp(const std::filesystem::path& file, uint16_t version[4]);
