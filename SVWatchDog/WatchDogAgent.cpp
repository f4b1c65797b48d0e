/*
 * Turns commands from the watchdog into actions on the desktop. A 500 ms timer drives Tick, which
 * connects when needed and then calls Dispatch; that empties the incoming queue through Act and
 * sends the replies Act has queued. A search for updates goes from the removable drives through
 * signature verification to the selection window, and the chosen path becomes a reply. Progress
 * commands work on a single window held by a guarded pointer. Processes, drives and the modal run
 * are reached through hooks, so the rest does not depend on the real system.
 */
#include "SVWatchDog/WatchDogAgent.h"

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "Platform/Module.h"
#include "Platform/RemovableDrives.h"
#include "Platform/Trace.h"
#include "Shared/Records/ObjCmdGeneric.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTopmostTimer = 1;
constexpr int kTickMs = 500;
constexpr const char kOperatorProgram[] = "Strivel";
constexpr const char kHpxClient[] = "hostfw.client.winform";
constexpr const char kUpdatePattern[] = "StrivelUpdate*";
constexpr const char kVersionMarker[] = "StrivelProductVersion=";
// A marker that lies beyond this many bytes is not found.
constexpr uint64_t kVersionScanLimit = 64 * 1024 * 1024;

QFont BigFont() {
    QFont font("Microsoft Sans Serif");
    font.setPixelSize(30);
    font.setBold(true);
    return font;
}

// Changes ASCII letters only; other bytes, such as those of UTF-8 characters, stay as they are
// whatever the locale.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

std::optional<std::string> ProgressMessageText(const CCmdBase& cmd) {
    // The payload is the record after its type code: index, size byte, body.
    CObjCmdGeneric record;
    const auto payload = cmd.Payload();
    // Two bytes are the index and the size byte. A payload of exactly two still goes to
    // Deserialize, with length 0.
    if (payload.size() < 2 || !record.Deserialize(payload.data() + 2, uint32_t(payload.size() - 2))) return std::nullopt;
    return record.m_strText1;
}

// Searches the file in 64 KiB pieces for the marker and parses the four numbers behind it. On
// false the version array is left as it was. Numbers above 65535 are capped, so 70000 becomes
// 65535.
bool ReadVersionStamp(const fs::path& file, uint16_t version[4]) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string marker = kVersionMarker;
    std::string window;
    char buffer[65536];
    uint64_t read = 0;
    while (in && read < kVersionScanLimit) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        read += uint64_t(n);
        window.append(buffer, size_t(n));
        const size_t at = window.find(marker);
        // Parses only once more than 24 bytes follow the marker: the longest capped form,
        // 65535.65535.65535.65535, has 23, so no number is read half. A marker nearer the end
        // waits for the next piece.
        if (at != std::string::npos && window.size() - at > marker.size() + 24) {
            unsigned v[4] = {};
            if (std::sscanf(window.c_str() + at + marker.size(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) != 4)
                return false;
            for (int i = 0; i < 4; ++i) version[i] = uint16_t(std::min(v[i], 65535u));
            return true;
        }
        // Keep the tail, so that a marker cut by the buffer is still found.
        if (window.size() > marker.size() + 32) window.erase(0, window.size() - marker.size() - 32);
    }
    // At the end of the file fewer bytes may follow the marker than the loop asks for, so what is
    // left is tried once more.
    const size_t at = window.find(marker);
    if (at == std::string::npos) return false;
    unsigned v[4] = {};
    if (std::sscanf(window.c_str() + at + marker.size(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
    for (int i = 0; i < 4; ++i) version[i] = uint16_t(std::min(v[i], 65535u));
    return true;
}

// ---- the selection window ----

CDlgSelectUpdate::CDlgSelectUpdate(const std::vector<UpdateCandidate>& candidates) {
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The panel's width; a long path scrolls within the list.
    SetClientSize(780, 420);
    auto* caption = new QLabel("Select update to install:");
    caption->setFont(BigFont());
    AddControl(IDC_CAPTION, caption, QRect(20, 10, 740, 40));
    auto* list = new QListWidget;
    list->setFont(BigFont());
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        auto* item = new QListWidgetItem(QString::asprintf("Version %u.%u.%u.%u (%s)", c.version[0], c.version[1],
                                                           c.version[2], c.version[3], c.path.c_str()));
        // The row carries its index into the candidates, which is what Chosen later reports.
        item->setData(Qt::UserRole, int(i));
        list->addItem(item);
    }
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AddControl(IDC_LIST, list, QRect(20, 60, 740, 270));
    auto* install = new QPushButton("Install");
    install->setFont(BigFont());
    AddControl(ui::IDOK, install, QRect(150, 345, 200, 55));
    auto* cancel = new QPushButton("Cancel");
    cancel->setFont(BigFont());
    AddControl(ui::IDCANCEL, cancel, QRect(430, 345, 200, 55));
    // Nothing is selected yet. The row signal enables the button, and disables it again when the
    // row goes back to -1.
    EnableItem(ui::IDOK, false);
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) { EnableItem(ui::IDOK, row >= 0); });
}

bool CDlgSelectUpdate::OnInitDialog() {
    SetTopmost(true);
    SetTimer(kTopmostTimer, kTickMs);
    return true;
}

void CDlgSelectUpdate::OnTimer(int id) {
    if (id != kTopmostTimer) return;
    // Repeated on each tick, so the window comes back to the front if another one has covered it
    // since.
    SetTopmost(true);
    activateWindow();
}

void CDlgSelectUpdate::OnCommand(int id) {
    if (id == ui::IDOK) {
        SetDlgItemText(IDC_CAPTION, "Please wait...");
        EnableItem(ui::IDOK, false);
        EnableItem(ui::IDCANCEL, false);
        QListWidgetItem* item = Item<QListWidget>(IDC_LIST)->currentItem();
        // Stored before EndDialog, because the caller reads it once the modal run is over. Without
        // a current row the result is the same as for Cancel.
        m_nChosen = item ? item->data(Qt::UserRole).toInt() : -1;
        EndDialog(m_nChosen >= 0 ? ui::IDOK : ui::IDCANCEL);
        return;
    }
    if (id == ui::IDCANCEL) {
        m_nChosen = -1;
        EndDialog(ui::IDCANCEL);
        return;
    }
    ui::Dialog::OnCommand(id);
}

// ---- the progress window ----

CDlgUpdateProgress::CDlgUpdateProgress() {
    setWindowFlag(Qt::WindowStaysOnTopHint);
    SetClientSize(700, 420);
    auto* text = new QLabel("Updating Strivel\nDo not unplug USB Drive\nDo not turn off power");
    text->setFont(BigFont());
    text->setAlignment(Qt::AlignCenter);
    AddControl(IDC_TEXT, text, QRect(20, 20, 660, 150));
    auto* bar = new QProgressBar;
    // A new QProgressBar stands one below its minimum. Starting at the minimum makes the first
    // Step show 1 of the default 100.
    bar->setValue(bar->minimum());
    AddControl(IDC_PROGRESS, bar, QRect(20, 190, 660, 30));
    auto* message = new QLabel;
    message->setWordWrap(true);
    AddControl(IDC_MESSAGE, message, QRect(20, 235, 660, 100));
    AddControl(ui::IDOK, new QPushButton("Close"), QRect(280, 350, 140, 50));
    // The Close button stays hidden until ShowMessage brings something for the operator to read.
    ShowItem(ui::IDOK, false);
}

bool CDlgUpdateProgress::OnInitDialog() {
    SetTopmost(true);
    SetTimer(kTopmostTimer, kTickMs);
    return true;
}

void CDlgUpdateProgress::OnTimer(int id) {
    if (id != kTopmostTimer) return;
    SetTopmost(true);
    activateWindow();
}

void CDlgUpdateProgress::Step() {
    auto* bar = Item<QProgressBar>(IDC_PROGRESS);
    // Stays at the maximum if more steps arrive than the bar has.
    bar->setValue(std::min(bar->value() + 1, bar->maximum()));
}

// Also reached from the window's own button and close handlers, so deletion is put off until they
// have returned. The window must therefore be created with new.
void CDlgUpdateProgress::CloseWindow() {
    KillTimer(kTopmostTimer);
    EndDialog(ui::IDCANCEL);
    deleteLater();
}

void CDlgUpdateProgress::OnCommand(int id) {
    if (id == ui::IDOK || id == ui::IDCANCEL) {
        CloseWindow();
        return;
    }
    ui::Dialog::OnCommand(id);
}

void CDlgUpdateProgress::ShowMessage(const QString& text) {
    SetDlgItemText(IDC_MESSAGE, text);
    ShowItem(ui::IDOK, true);
}

// ---- the agent ----

CWatchDogAgent::CWatchDogAgent(fs::path ownFolder, fs::path hpxFolder, std::optional<update::PublicKey> updateKey,
                               Hooks hooks)
    : m_ownFolder(std::move(ownFolder)),
      m_hpxFolder(std::move(hpxFolder)),
      m_updateKey(updateKey),
      m_hooks(std::move(hooks)) {}

// Disconnects first, so the link is told to stop before the members go. The progress window has no
// parent and is deleted here; the guarded pointer is null if it has already gone.
CWatchDogAgent::~CWatchDogAgent() {
    m_link.Disconnect();
    if (m_progress) delete m_progress.data();
}

void CWatchDogAgent::Start(const std::string& endpoint) {
    m_endpoint = endpoint;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer->start(kTickMs);
    // Makes the first attempt now instead of 500 ms later; the endpoint is already stored for it.
    Tick();
}

// One connection attempt per tick. While there is no link, Dispatch is not called and queued
// replies stay where they are.
void CWatchDogAgent::Tick() {
    if (!m_link.IsConnected()) {
        m_link.Connect(m_endpoint);
        if (!m_link.IsConnected()) return;
    }
    Dispatch();
}

void CWatchDogAgent::Dispatch() {
    CmdPtr cmd;
    // All commands come before the replies, so an update chosen in this pass is also reported in
    // it. Commands that Act ignores count as served too.
    while (m_incoming.try_dequeue(cmd)) {
        Act(*cmd);
        ++m_nServed;
    }
    // A reply leaves the queue before it is sent; if sending fails it is traced and not tried
    // again.
    while (m_outgoing.try_dequeue(cmd))
        if (!m_link.Send(frame::Encode(*cmd))) platform::DebugTrace("WatchDogGUI: reply not sent");
}

// Does nothing if the program already runs. The lower-case name is used for the comparison alone,
// which is exact; the start uses the name as given.
void CWatchDogAgent::StartProgram(const fs::path& folder, const std::string& name) {
    const std::string lower = Lower(name);
    for (const auto& p : m_hooks.listProcesses())
        if (p.name == lower) return;
    if (!m_hooks.startProgram((folder / name).string())) platform::DebugTrace("\nCreateProcess failed");
}

std::vector<UpdateCandidate> CWatchDogAgent::FindUpdates() const {
    std::vector<UpdateCandidate> found;
    // Without a key nothing can be verified, so the drives are not even searched.
    if (!m_updateKey) {
        platform::DebugTrace("WatchDogGUI: no update key installed; no update is offered");
        return found;
    }
    for (const fs::path& drive : m_hooks.removableFolders()) {
        for (const fs::path& file : platform::FindFiles(drive, kUpdatePattern)) {
            // Only an update program that belongs to a signed image is offered.
            std::string why;
            if (!update::VerifyImageFile(drive, file.filename().string(), *m_updateKey, &why)) {
                platform::DebugTrace("WatchDogGUI: not offered: " + file.string() + ": " + why);
                continue;
            }
            UpdateCandidate c;
            c.path = file.string();
            // The result is not needed: a file without a readable stamp stays in the list as
            // version 0.0.0.0.
            ReadVersionStamp(file, c.version);
            found.push_back(c);
        }
    }
    return found;
}

void CWatchDogAgent::OfferUpdates() {
    const std::vector<UpdateCandidate> candidates = FindUpdates();
    if (candidates.empty()) return;
    CDlgSelectUpdate window(candidates);
    const int chosen = m_hooks.runSelection(window);
    // The index comes from a hook, so it is checked against the list. No choice means no reply.
    if (chosen < 0 || size_t(chosen) >= candidates.size()) return;
    m_outgoing.enqueue(RecordCommand(CObjCmdGeneric(1, candidates[size_t(chosen)].path)));
}

// Step, close and message commands do nothing while no progress window exists, and a second open
// keeps the one that is there. A record that does not decode leaves the shown text alone.
void CWatchDogAgent::Act(const CCmdBase& cmd) {
    switch (cmd.Code()) {
        case WDG_START_MAIN_PROGRAM: StartProgram(m_ownFolder, kOperatorProgram); break;
        case WDG_START_HPX_CLIENT: StartProgram(m_hpxFolder, kHpxClient); break;
        case WDG_FIND_UPDATES: OfferUpdates(); break;
        case WDG_PROGRESS_OPEN:
            if (!m_progress) {
                m_progress = new CDlgUpdateProgress;
                m_progress->Create();
            }
            break;
        case WDG_PROGRESS_STEP:
            if (m_progress) m_progress->Step();
            break;
        case WDG_PROGRESS_CLOSE:
            if (m_progress) m_progress->CloseWindow();
            break;
        case CMD_GENERIC: {
            if (!m_progress) break;
            if (const auto text = ProgressMessageText(cmd)) m_progress->ShowMessage(QString::fromStdString(*text));
            break;
        }
        default: break;
    }
}

CWatchDogAgent::Hooks RealAgentHooks() {
    CWatchDogAgent::Hooks hooks;
    hooks.listProcesses = [] { return platform::ListProcesses(); };
    hooks.startProgram = [](const std::string& program) { return platform::StartDetached(program, {}); };
    hooks.removableFolders = [] {
        std::vector<fs::path> folders;
        for (const auto& p : platform::RemovableMountPoints()) folders.emplace_back(p);
        return folders;
    };
    // The index is read after the modal run has ended; it is still -1 if the window was left
    // without a choice.
    hooks.runSelection = [](CDlgSelectUpdate& window) {
        window.DoModal();
        return window.Chosen();
    };
    return hooks;
}
