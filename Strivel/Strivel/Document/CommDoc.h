#pragma once

// The operator program's document: its link to the logic, the configuration
// records the logic last sent (shared in place with the screen plug-ins), the
// per-channel curve lists, and the modules it binds by name.
//
// Threads: the document lives on the thread that makes it (the GUI thread).
// The link's receive thread only hands each command over (OnReceive posts it
// to the document's own message target); decoding, storing and every message
// to the windows run on the GUI thread, so no window and no document state is
// touched anywhere else. The connect thread only connects.

#include <QObject>

#include <array>
#include <atomic>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Platform/NamedMutex.h"
#include "Platform/Thread.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Cmd/CommandQueue.h"
#include "Shared/Cmd/WakingQueue.h"
#include "Shared/Contracts/CommClientBase.h"
#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Contracts/CommandMapperBase.h"
#include "Shared/Contracts/ConvertCmdBase.h"
#include "Shared/Contracts/LogViewBase.h"
#include "Shared/Contracts/MessagePayloads.h"
#include "Shared/Dialogs/LanguageTable.h"
#include "Shared/Records/ObjConfigContainer.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/Document/PeripheryNotices.h"
#include "Strivel/Strivel/Document/SecurityLogging.h"

// A heap block handed to a window with a message (the receiver owns it).
struct BytesPayload : ui::MessagePayload {
    explicit BytesPayload(std::string b) : bytes(std::move(b)) {}
    std::string bytes;
};

// A number handed to a window with a message (the log player's advance period).
struct DoublePayload : ui::MessagePayload {
    explicit DoublePayload(double v) : value(v) {}
    double value;
};


class CCommDoc;
class CHPXLink;
class CObjCmdGeneric;
class CRemoteUnits;
class CSerialRelay;

// A prompt that the frame queues for the main view's worker (kind 2: the
// relearn prompt of the channel in `value`).
struct stUserInput {
    uint8_t kind = 0;
    uint8_t value = 0;
    uint8_t extra = 0;
};

// What the quality-system link and the serial relay take from the document.
// The document makes its own (CDocLinks) when it is built; a test may install
// another with CCommDoc::SetPeriphery before OnNewDocument.
// Called on the GUI thread; the default does nothing.
class CDocPeriphery {
public:
    virtual ~CDocPeriphery() = default;
    // Operator mode, before the connect thread starts: false fails the start.
    virtual bool OnOperatorStart(CCommDoc& doc) { return (void)doc, true; }
    // The document closes (also from its destructor): every link stops; may run twice.
    virtual void OnClose(CCommDoc& doc) { (void)doc; }
    // The quality-system link and the serial relay, null when there are none.
    virtual CHPXLink* HPXLink() { return nullptr; }
    virtual CSerialRelay* SerialRelay() { return nullptr; }
    // The serial relay is opened or closed from the main view.
    virtual void OpenSerialLink(CCommDoc& doc, bool open) { (void)doc, (void)open; }
    // A reference (learn true) or run curve was stored for its channel.
    virtual void OnCurve(const CurvePtr& curve, const CCmdBase& cmd, bool learn) { (void)curve, (void)cmd, (void)learn; }
    // A post-analysis record of the channel became the live one.
    virtual void OnPostAnalysis(int channel) { (void)channel; }
    // A unit settings record became the live one.
    virtual void OnUnitSettings(const CObjConfig& record) { (void)record; }
    // A display record of channel 0 or 1 is about to be stored: the quality
    // system's display mark (item 1) is set here while its link runs.
    virtual void OnDisplayRecord(CObjConfig& record) { (void)record; }
};

class CCommDoc : public CCommDocBase {
public:
    // Where the operator-mode decision looks, and the set-up the firewall
    // worker runs; tests give their own.
    struct Probes {
        std::function<bool()> serviceExists;                       // the logic's service unit is loaded
        std::function<std::vector<std::string>()> processNames;    // lower-cased names of running programs
        std::function<bool()> firewallSetup;                       // opens the product's ports
        std::function<bool(const std::string& name)> endOtherProcess;  // ends another program of that name
    };
    struct Options {
        std::string linkModule = "LinkIPC";
        std::string viewerModule = "SVLogViewerLocal";
        std::string converterModule = "ChannelVZK";
        std::string mapperModule = "CommandMapper";
        std::string tcpAddress = "127.0.0.1";
        uint16_t tcpPort = 2101;  // the TCP fallback's port
        // A test's folder for both the programs' files and what the document
        // writes; empty: the program folder and the data folder of the installation.
        std::filesystem::path programFolder;
        Probes probes;            // empty members take the machine's own
    };

    static constexpr int kChannels = 20;
    static constexpr const char* kServerEndpoint = "IPC_Server";

    CCommDoc();
    explicit CCommDoc(Options options);
    ~CCommDoc() override;
    CCommDoc(const CCommDoc&) = delete;
    CCommDoc& operator=(const CCommDoc&) = delete;

    // The windows the document reports to; null until the program has them.
    void SetMainWindow(QObject* window) { m_pMainWindow = window; }
    void AddView(QObject* view);
    void RemoveView(QObject* view);
    QObject* GetFirstView() const { return m_Views.empty() ? nullptr : m_Views.front(); }
    QObject* GetMainWindow() const { return m_pMainWindow; }
    void SetPeriphery(std::shared_ptr<CDocPeriphery> periphery) { m_spPeriphery = std::move(periphery); }
    CDocPeriphery* Periphery() const { return m_spPeriphery.get(); }
    // Runs the work on the GUI thread, after what is already posted there
    // (dropped when the document goes first).
    void PostToHomeThread(std::function<void()> work);

    // Lifecycle (GUI thread).
    bool OnNewDocument();
    void OnCloseDocument();
    // Stops every thread that calls into the document: the plant link's worker,
    // the relay's reader, the connect, firewall and support-archive threads and
    // the links' receive threads. A class made from the document calls it first
    // in its destructor, so that none of them calls its overrides or reads its
    // members while they go; the document's own destructor calls it too.
    void StopLinks();

    // ---- CCommDocBase ----
    void OnReceive(CmdPtr cmd, uint8_t keep, uint8_t fromLog) override;
    void AddCurve(uint8_t channel) override;
    void SetPartText(const std::string& text, uint8_t flag) override;
    std::string GetPartText() override { return m_ChannelData.m_strPartText; }
    // The machine I/O set in force, as the unit last named it (empty: none).
    void SetIoSetName(const std::string& name);
    std::string IoSetName() const;
    uint8_t GetUnitMode() override { return m_nUnitMode; }
    bool HasUnitSettings() override { return bool(m_Config.m_spConfigDevice); }
    std::string GetDrivePath() override { return m_strDrivePath; }
    // True when the root of a mounted removable drive holds the calibration
    // module's file (kCalibrationDriveFile). The drive only unlocks the offer:
    // the module is loaded from the program folder, never from the drive.
    bool IsCalibrationDrivePresent() override;
    uint8_t GetCode5Value() override { return m_nCode5Value; }
    void SendCapStudySetup(uint8_t value1, const uint8_t* value2) override;
    void SendCommand(CmdPtr cmd) override;
    std::string GetProgramFolder() override { return m_strProgramFolder; }
    // The folder of everything the document writes or lists (users, logs,
    // settings, barcode and option files): the data folder, or the viewer's own.
    const std::string& DataFolder() const { return m_strDataFolder; }
    bool IsChannelActive(uint8_t channel) override;
    uint32_t GetChannelValue(uint8_t channel) override;
    std::shared_ptr<stBarcode> GetBarcode() override { return m_spBarcode; }
    void SetBarcode(std::shared_ptr<stBarcode> barcode) override;
    bool HasPermission(uint32_t mask, uint8_t flag) override;
    bool IsSupervisor() override;
    bool IsAdministrator() override;
    uint8_t LoginUser(const std::string& name, const std::string& passcode, uint32_t mask) override;
    void ListFiles(std::vector<std::string>& out, uint8_t kind) override;
    bool LocateLogRecord(std::string& a, std::string& b, uint8_t kind) override;
    bool CopyStoredFile(const std::string& a, const std::string& b, const std::string& c, uint8_t kind) override;
    void GetSaveCurveDataOptions(stSaveCurveDataOptions& out) override;
    int GetUnitSetting2() override;

    // ---- users and the security log (Users.cpp) ----
    uint8_t CheckUserPasscode(const std::string& name, const std::string& passcode, uint32_t mask);
    uint8_t CheckUserBarcode(const std::string& barcode, uint32_t mask);
    void LoginFromDrive(const std::string& folder);
    void Logout();
    void ListUsers(std::vector<std::string>& names);
    std::string GetUserDisplayName() const;
    void CreateDefaultUsers();
    void LoadDefaultUser();
    void SetSecurityLogging(uint8_t value);
    std::shared_ptr<CSecurityLogging> SecurityLog() const { return m_spSecurityLog; }
    std::filesystem::path UsersFolder() const { return std::filesystem::path(m_strDataFolder) / "Users"; }
    bool IsLoggedIn() const { return m_bLoggedIn != 0; }
    const CObjSecurity& LoggedUser() const { return m_LoggedUser; }
    const CObjSecurity& DefaultUser() const { return m_DefaultUser; }

    // The working copy of a channel's post-analysis record while the operator
    // edits tolerances or regions (PostAnalysisCopy.cpp, GUI thread). Restore
    // feeds the copy through the receive path, which makes it the channel's
    // record again; false when there is no copy.
    void SavePostAnalysisCopy(int channel);
    bool RestorePostAnalysisCopy();
    bool HasPostAnalysisCopy() const { return !m_strPostAnalysisCopy.empty(); }
    // Set while the logged user came from a user file on a removable drive.
    uint8_t m_bDriveLogin = 0;
    // Set from the unit settings' value 100 when the settings are sent: the
    // layout then counts the enabled channels.
    uint8_t m_bCountEnabledChannels = 0;
    // The learn channel byte the prompts read, and the name of the log file
    // being written (shown by the logging information box).
    uint8_t m_nLearnChannel = 0;
    std::string m_strLogFileName;
    // Set while the operator edits the regions of panel 1.
    uint8_t m_bRegionEdit = 0;

    // ---- learn and failure prompts (Prompts.cpp), on the GUI thread ----
    void OnLearnResult(uint8_t channel, uint8_t result);
    void OnProcessDeviation(uint8_t channel);
    void OnRelearnPrompt(uint8_t channel);
    uint8_t OpenPrompts() const { return m_nOpenPrompts.load(); }

    // ---- settings readers, comment list, barcodes, curve export (DocFiles.cpp) ----
    void ReadServerSettings(uint8_t* variant, uint8_t* unitMode, uint8_t* securityLogging);
    void ReadDisplaySettings();
    void LoadCommentList();
    void LoadBarcodes();
    void SaveBarcodes();
    void SetChannelCount(uint8_t count);
    void GetLanguageText694(std::string& text) const;
    void ExportCurveCsv(int kind, const std::string& name);
    const std::vector<std::string>& CommentList() const { return m_Comments; }
    // The method names of the capability study, by number.
    const std::map<uint8_t, std::string>& MethodNames() const { return m_MethodNames; }

    // ---- support archive and received-log export (LogExport.cpp) ----
    // Packs the program folder's support files onto the removable drive on a
    // worker thread; the requester gets UM_SUPPORT_ARCHIVE_PROGRESS.
    void StartSupportArchive(QObject* requester) override;
    bool SupportArchiveRunning() const { return m_SupportArchiveThread.Running(); }
    void WaitForSupportArchive() { m_SupportArchiveThread.Join(); }
    // A set that came from a remote unit as folder + file, exported to folder + base name + ".csv".
    void ExportReceivedLog(const std::string& folder, const std::string& file);
    // The message dialogs of these two services, (text, 1 OK or 12 Yes/No) -> answer; tests give their own.
    void SetFileMessages(std::function<int(const std::string& text, int type)> show) { m_fnFileMessage = std::move(show); }

    // ---- command link ----
    bool ConnectToServer();
    void Reconnect();
    void DisconnectServer();
    void SendFrame(const std::string& serialized, uint8_t toRemote);
    // To the own logic only, also while commands are mirrored to a remote unit (secrets).
    void SendFrameToLogic(const std::string& serialized);
    // Sends a record serialised (the frame of its byte form).
    void SendRecord(const CObjConfig& record) { SendFrame(record.Serialized(), 0); }
    void ChangeMode(uint8_t kind, uint8_t noCommand, uint32_t value2, uint8_t keepQueue, uint32_t value1);
    // The held-back queue while a mode change is pending, else null.
    std::shared_ptr<CommandQueue> HeldBackQueue() const { return m_spHeldBack; }
    uint8_t PendingModeKind() const { return m_nPendingKind; }
    bool ResetChannel(uint8_t channel, uint8_t value, uint8_t noCommand, uint8_t forced);
    void ResetChannels(uint8_t channel);
    void AddLogComment(uint8_t kind, const std::string& text, uint8_t flag, uint32_t curveId);
    // The number a comment of the curve is stored under: the marker sum in
    // sets of format 1 and 2, the curve's channel word in newer sets and on
    // the live screen (where the logic writes the comment into the set).
    int32_t CommentKey(const CObjCurveBase& curve) const;
    void PostScreenNotice(ui::WPARAM wParam, ui::LPARAM lParam);
    bool UsesChannelPair() const;
    bool IsConnected() const;
    // The client the document talks to the logic through (null in the log view).
    std::shared_ptr<CCommClientBase> ServerClient() const;
    void SetRemoteClient(std::shared_ptr<CCommClientBase> client);
    // Other units on the network and the remote link (RemoteUnits.cpp).
    CRemoteUnits& RemoteUnits();
    void OnReceiveRemote(CmdPtr cmd) override;

    // ---- curve lists and navigation ----
    void OnLogCommand(int commandId, uint8_t channel);
    void AddLogCurve(CurvePtr curve, TrendData point, const int* channel, bool isReference);
    void ShowEntry(const s_RunStruct* entry);
    void LoadLogWindow(uint8_t channel);
    void GotoLogRecord(uint8_t channel, int record);
    int JumpToCurve(uint8_t channel);
    void NotifyCurveListChanged();
    bool IsSingleChannel() const;
    void OnLogFileList(const CmdPtr& cmd);
    void RefreshAllViews();
    void SendToAllViews(unsigned id, ui::WPARAM wParam, ui::LPARAM lParam);
    void ReportChannelMode(bool quiet);

    // ---- the quality-system link and the serial relay ----
    bool IsHPXLinkOn() const;
    bool IsHPXVariant(uint8_t variant) const;
    // Pushes a ready record for the plant while the link runs; dropped otherwise.
    void QueueHPXRecord(std::string record);
    void QueueHPXChannelValue(uint8_t channel);
    void OpenSerialLink(bool open);
    bool IsSerialLinkOpen() const { return m_bSerialOpen != 0; }
    void SendRecordToSerial(const CObjConfig& record);
    void SendRawToSerial(const std::string& bytes);

    // ---- small members ----
    bool IsViewerMode() const { return m_bViewerMode != 0; }
    // Set when the document is built and on every reconnect, until the
    // logic's first report after the connection.
    bool IsStarting() const { return m_bAwaitingFirst != 0; }
    bool DecideOperatorMode();
    uint8_t GetDeviceOptionFlags() const;
    void SetCapStudyLogging(bool on);
    void SetDrivePath(std::string path) { m_strDrivePath = std::move(path); }
    // The file that marks a calibration drive, and the mount points of the
    // removable drives IsCalibrationDrivePresent looks at (the platform's list
    // unless a test gives its own folders).
    static constexpr const char* kCalibrationDriveFile = "CalibrateVZK.so";
    std::function<std::vector<std::string>()> m_fnRemovableMountPoints;
    // The number pad and the message box of JumpToCurve; tests give their own.
    void SetJumpPrompts(std::function<std::optional<double>(const std::string& title)> askNumber,
                        std::function<void(const std::string& caption, const std::string& text)> showBox);

    CObjConfigContainer m_Config;
    // The live view's two rows: the shown row follows a channel only while it
    // is not paused; the latest row always.
    std::array<s_RunStruct, kChannels> m_ShownRow;
    std::array<s_RunStruct, kChannels> m_LatestRow;
    CLanguageTable m_Language;

    // State the dispatcher and navigation keep (Parts of the screens read them).
    uint8_t m_nUnitMode = 0;
    uint8_t m_nSavedUnitMode = 0;
    uint8_t m_nVariant = 0;            // quality-system integration variant
    uint8_t m_bViewerMode = 1;
    uint32_t m_nAllChannels = 1;
    uint8_t m_nCode5Value = 0;
    int32_t m_nLastConfiguredChannel = 0;
    int32_t m_nLastCurveChannel = 0;
    int32_t m_nCaptureKind = 0;
    uint8_t m_nLogCaptureKind = 0;
    uint8_t m_nLogPlayerOptions = 0;   // bit 0 send the shown curve, bit 1 advance, bit 2 loop
    int32_t m_nLogHeaderVersion = 0;   // of the browsed log set
    std::string m_strLogProgramVersion;
    uint8_t m_nToolPages = 0;          // bit 0 headroom page open, bit 1 capability page open
    uint8_t m_bRealtimeScreen = 0;
    uint32_t m_nMultiChannelScreen = 0;
    uint8_t m_bWindowed = 0;
    uint8_t m_bBarShown = 0;
    uint8_t m_bHoldByte = 0;
    uint8_t m_bOutputsKnown = 0;
    uint8_t m_bNavigationMark = 0;
    uint8_t m_bReferenceResetMark = 0;
    uint8_t m_bMultiReference = 0;     // the second of the two multi-reference marks
    uint8_t m_bNoticeGiven = 0;
    uint8_t m_bInsertAll = 0;
    uint8_t m_bChannelOneIsAll = 0;    // set from the machine inputs and unit settings records
    uint8_t m_bHPXLinkOn = 0;
    uint8_t m_nHPXReleased[2] = {};
    uint32_t m_nLastReportedMode = 0;
    std::string m_strViewedLogSet;
    // The extra display curve the first channel slot keeps until the logic drops the overlay.
    CurvePtr m_spKeptDisplayCurve;
    std::unique_ptr<CLogViewBase> m_pLogView;
    // The in-use mark of the log set shown (null when none is shown).
    std::unique_ptr<platform::NamedMutex> m_pLogSetInUse;

    // ---- log sets (LogSetServices.cpp) ----
    // The log viewer, bound again when it is missing; null without the module.
    CLogViewBase* LogViewer();
    uint64_t ReadSavedFileList(const std::string& path, uint8_t wholeFile) override;
    // Forgets every configuration record and displayed curve the document holds.
    void ClearChannelData();
    // The manual log set the logic records into: chosen (new or existing) and
    // opened on the logic with GEN_LOG_OPEN.
    void OpenLogSetForLogging();
    // The choice OpenLogSetForLogging makes: a set name (a full path in the log
    // player's instance), false when cancelled. Empty: the dialogs and the keyboard.
    std::function<bool(std::string* name)> m_fnManualLogChoice;
    // The big message box, or the test's own.
    void ShowMessage(const std::string& caption, const std::string& text);

    // ---- the log player (LogPlayerControl.cpp) ----
    // The main view's log-player command (value: an integer; command 3 takes
    // the advance period in seconds from `period`); what the view does with
    // its advance timer: 0 nothing, 1 start, 2 stop, 3 restart with the new period.
    uint8_t StartLogPlayer(int command, ui::LPARAM value, const double* period = nullptr);
    void SendToLogPlayer(const std::string& payload);
    void SetLogPlayerLink(std::shared_ptr<CCommClientBase> client);
    double m_dAdvancePeriod = 1.0;     // seconds between automatic advances
    uint8_t m_nLogPlayerUnitMode = 0;  // the machine type the connected player replays

    // For tests and the bench: commands handed over but not yet dispatched.
    int PendingCommands() const { return m_nPending.load(); }

    // Prompts for the main view's worker, and the count of prompts, modal
    // screens and configuration windows open (the worker waits while it is not 0).
    CWakingQueue<stUserInput> m_UserInput;  // its pushes wake the view's worker
    std::atomic<int> m_nBusy{0};

    // State of the mode notices and generic replies.
    std::array<uint32_t, kChannels> m_nChannelMode{};
    std::array<uint8_t, 3> m_bGroupConnected{};
    std::array<uint8_t, 4> m_bWaitMark{};
    uint8_t m_bWarningShown = 0;
    uint8_t m_nReferenceGroup = 0;
    uint8_t m_bCaptureByDistance = 0;
    uint8_t m_bPartsListRequest = 0;
    uint8_t m_bIOListRequest = 0;
    uint8_t m_nDisplayOption = 0;      // "GUIConfig"
    uint8_t m_nDebug = 0;              // "Debug"
    std::array<uint8_t, kChannels> m_nLearnStatus{};
    std::array<uint16_t, kChannels> m_nLearnIndicator{};

protected:
    // Mode notices (code 20) and generic commands (code 55).
    virtual void OnModeNotice(const CCmdBase& cmd);
    virtual void OnGenericCommand(const CCmdBase& cmd);

private:
    void Construct();
    void BindLogViewer();
    void SendCurveToLogPlayer(int value);
    bool StartLogPlayerPrograms(uint8_t machineType);
    void Dispatch(const CmdPtr& cmd, bool fromLog);
    void OnConfigRecord(const CmdPtr& cmd, bool fromLog);
    void OnGroupRecord(const CmdPtr& cmd, bool fromLog);
    void OnUnitSettings(const CmdPtr& cmd, bool fromLog);
    void UnitDisplayStep();
    void OnReferenceCurve(const CmdPtr& cmd, bool fromLog);
    void OnRunCurve(const CmdPtr& cmd, bool fromLog);
    void StoreLogFile(const CmdPtr& cmd);
    void EndLogPlayerLink();
    void CaptureStep(const CObjConfig& record, uint8_t displayKind);
    template <class Set>
    void ToRows(int channel, Set set);
    std::optional<CurvePtr> Decode(const CmdPtr& cmd, TrendData* trend);
    void EnterLogView();
    void LeaveLogView();
    void PauseOrResume();
    void StepChannels(int commandId, uint8_t explicitChannel);
    void SendShownCurve();
    bool BindModules();
    void StartConnectThread();
    void StopConnectThread();
    void ConnectThread();
    std::shared_ptr<CCommClientBase> NewServerClient();
    void OnLinkLost(const CCommClientBase* client);
    void FirewallStartupThread();
    void PostToMain(unsigned id, ui::WPARAM w, ui::LPARAM l, std::unique_ptr<ui::MessagePayload> p = {});
    void PostToFirstView(unsigned id, ui::WPARAM w, ui::LPARAM l, std::unique_ptr<ui::MessagePayload> p = {});
    void PostHome(unsigned id, std::unique_ptr<ui::MessagePayload> payload);
    bool OnHomeThread() const;
    std::string LanguageText(int number, const char* fallback) const;
    // Users, prompts and notices.
    void StartUsersAndFiles();
    void PostUserChanged(const CObjSecurity& user);
    void AcceptUser(const std::vector<uint32_t>& accepted);
    void GrantOpenPasscodePrompt(const stUserRecord& record);
    void ShowBox(const std::string& caption, const std::string& text, int flags, bool topmost = false);
    void BringMainScreenForward(uint8_t channel);
    void ProcessWarning(int text, bool once);
    void ModeDefaultPath(uint8_t mode, uint8_t channel);
    bool ModeTable(uint8_t mode, uint8_t channel);
    void ReleaseDisplayed(uint8_t channel);
    int AskPartProfileQuestion();
    CDocPeripheryNotices* Notices() const;
    std::string ReadSettingLine(const char* file, const std::vector<std::string>& keys,
                                std::map<std::string, std::string>& found) const;

    Options m_opt;
    QObject* m_pHome = nullptr;  // the document's own message target on the GUI thread
    QObject* m_pMainWindow = nullptr;
    std::vector<QObject*> m_Views;
    std::shared_ptr<CDocPeriphery> m_spPeriphery;
    std::shared_ptr<int> m_spAlive;  // posted work checks it is still there

    // Modules, each freed after the objects it made (members go in reverse order).
    std::unique_ptr<platform::Module> m_pViewerModule;
    std::unique_ptr<platform::Module> m_pLinkModule;
    std::unique_ptr<platform::Module> m_pConverterModule;
    std::unique_ptr<platform::Module> m_pMapperModule;
    std::shared_ptr<CConvertCmdBase> m_spConvert;
    std::shared_ptr<CCommandMapperBase> m_spMapper;

    // Links. The lock guards the client pointers, which the connect thread,
    // the GUI thread and senders on any thread read.
    mutable std::mutex m_linkLock;
    bool m_bLinksStopped = false;  // GUI thread
    std::shared_ptr<CCommClientBase> m_spServerClient;
    std::shared_ptr<CCommClientBase> m_spRemoteClient;
    std::shared_ptr<CCommClientBase> m_spLogPlayerClient;
    uint16_t m_nPort = 2101;
    std::atomic<uint8_t> m_bAwaitingFirst{1};
    std::atomic<bool> m_bStopConnect{false};
    std::atomic<bool> m_bClosing{false};
    platform::Thread m_ConnectThread;
    platform::Thread m_FirewallThread;
    std::shared_ptr<CommandQueue> m_spHeldBack;
    uint8_t m_nPendingKind = 0;
    // The presses set-up mode holds (bit 0 the first, bit 1 the second), let go at its end.
    uint8_t m_nSetupHeld = 0;
    std::atomic<int> m_nPending{0};

    std::string m_strProgramFolder;
    std::string m_strDataFolder;
    std::string m_strDrivePath;
    std::shared_ptr<stBarcode> m_spBarcode;
    CObjSecurity m_LoggedUser;
    CObjSecurity m_DefaultUser;
    std::atomic<uint8_t> m_bLoggedIn{0};
    std::shared_ptr<CSecurityLogging> m_spSecurityLog;
    std::atomic<uint8_t> m_nOpenPrompts{0};
    // The passcode prompt of AcceptUser while it is open, and the rights it waits for.
    QObject* m_pOpenPasscodePrompt = nullptr;
    std::vector<uint32_t> m_OpenPromptMasks;
    uint8_t m_bPromptGranted = 0;
    std::vector<std::string> m_Comments;
    std::string m_strPostAnalysisCopy;
    std::map<uint8_t, std::string> m_MethodNames;
    // Written on the link's thread, read by the screens.
    mutable std::mutex m_ioSetLock;
    std::string m_strIoSetName;
    std::function<std::optional<double>(const std::string&)> m_fnAskNumber;
    std::function<void(const std::string&, const std::string&)> m_fnShowBox;
    std::function<int(const std::string&, int)> m_fnFileMessage;
    std::unique_ptr<CRemoteUnits> m_pRemoteUnits;
    // Last, so that it is joined before anything it reads goes.
    platform::Thread m_SupportArchiveThread;

    void SupportArchiveThread(QObject* requester, std::string unitName);
    int FileMessage(const std::string& text, int type);
};
