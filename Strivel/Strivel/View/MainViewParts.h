#pragma once

// The main view's handlers that stand beside its core: the parts manager and
// stored defaults, bar code input, the removable drive probe, the USB drive
// passphrase, language selection and the further command handlers. Each is a
// child object of the view that registers its messages on the view's map.

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Thread.h"

class CCommDoc;
class CCommView;
class CDlgCurves;
class QWidget;
namespace platform {
class Module;
}
namespace ui {
class Dialog;
class TaskQueue;
}

// The view's direct child of type T (these objects carry no meta-object of their own).
template <class T>
T* ChildOf(const QObject* view) {
    if (!view) return nullptr;
    for (QObject* child : view->children())
        if (auto* t = dynamic_cast<T*>(child)) return t;
    return nullptr;
}

// Makes every handler object below for the view.
void MakeMainViewParts(CCommView* view, CCommDoc* doc);

// The dialogs these handlers open, one set per view; tests give their own.
struct MainViewPrompts {
    // The list dialog: the chosen entry, nullopt when cancelled.
    std::function<std::optional<QString>(const QString& first, const QString& second, const QStringList& items)> list;
    // The big message box (caption, text, buttons as CBigMessageBox flags) -> answer.
    std::function<int(const QString& caption, const QString& text, int buttons)> box;
    // The message dialog (text, type 1 OK, 12 Yes/No) -> answer (1 Yes/OK, 7 No).
    std::function<int(const QString& text, int type)> message;
    // The on-screen keyboard: false when missing or cancelled.
    std::function<bool(const QString& blankError, const QString& prompt, QString* value, bool password)> keyboard;
    // The part picture, shown modally.
    std::function<void(const QString& path)> image;
};
MainViewPrompts& PromptsOf(QObject* view);

namespace mainparts {

// A part or default name that the logic may use as a file name: not empty,
// no separator, "..", control or wildcard character.
bool IsPlainName(const std::string& name);

// The part picture for `part` among `files` (names in the PartManager folder,
// in the order the file system lists them): the first "<part>.jpg" or
// "<part>.bmp", the extension in any case; empty when there is none.
std::string ChoosePartPicture(const std::string& part, const std::vector<std::string>& files);

// The defaults list as the chooser shows it: the factory entry first when no
// entry holds it; `added` tells whether it was put there.
QStringList DefaultsList(const std::vector<std::string>& names, bool* added);

// The language list: "English", then every "*.txt" of `files` but "default.txt", less its extension.
QStringList LanguageList(const std::vector<std::string>& files);

// Part profile codes typed by a bar code reader into the main view.
class CBarcodeCollector {
public:
    static constexpr size_t kMaxBuffer = 256;
    // Feeds one character; the part code between prefix and terminator once complete.
    std::optional<std::string> Feed(char ch, const std::string& prefix, const std::string& suffix);
    bool Collecting() const { return !m_strBuffer.empty(); }
    void Clear() { m_strBuffer.clear(); }

private:
    std::string m_strBuffer;
};

// One look at the removable drives.
struct DriveEntry {
    std::string root;    // the folder the drive is mounted on
    bool ready = false;  // readable (an encrypted drive not yet opened is not)
};
struct ProbeResult {
    bool found = false;
    std::string drivePath;  // with its trailing '/'
    bool updatesFound = false;
    bool setupExpertFound = false;
    std::string setupExpertPath;
    enum class Login { None, In, Out } login = Login::None;
    bool askDriveList = false;
};
// The probe's own state between two looks.
struct ProbeState {
    uint8_t driveLogin = 0;
    uint8_t lockedDrive = 0;
};
ProbeResult ProbeDrives(const std::vector<DriveEntry>& drives, bool encryptedSupport, ProbeState& state);

// Window bounds asked for by the quality system, kept on `screen` with a size above 0.
QRect ClampWindowBounds(int32_t x, int32_t y, int32_t width, int32_t height, const QRect& screen);

}  // namespace mainparts

// The removable drive probe: every 3 s on a thread of its own (so one probe
// never overlaps the next); what it finds is carried out on the GUI thread.
class CDriveProbe : public QObject {
public:
    static constexpr int kPeriodMs = 3000;
    CDriveProbe(CCommView* view, CCommDoc* doc);
    ~CDriveProbe() override;

    // The drives to look at; the default lists the mounted removable drives and the locked ones.
    std::function<std::vector<mainparts::DriveEntry>()> m_fnDrives;
    void Start(int periodMs = kPeriodMs);
    void Stop();
    // One look now, on the calling thread (the probe thread or a test).
    void ProbeOnce();
    int Probes() const { return m_nProbes.load(); }

private:
    void Apply(const mainparts::ProbeResult& r);

    CCommView* m_pView;
    CCommDoc* m_pDoc;
    mainparts::ProbeState m_State;
    std::atomic<int> m_nProbes{0};
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bEncrypted{false};
    bool m_bUpdateShown = false;
    ui::TaskQueue* m_pResults;  // the probe thread's results, applied on the GUI thread
    platform::StopFlag m_Stop;
    platform::Thread m_Thread;
};
CDriveProbe* DriveProbeOf(QObject* view);

// The compact presentation: the curve window and the production status strip.
class CCompactWindow : public QObject {
public:
    CCompactWindow(CCommView* view, CCommDoc* doc);
    ~CCompactWindow() override;

    void ShowCurveWindow();
    void HideCurveWindow();
    bool Shown() const { return m_bShown; }
    QRect Bounds() const { return m_rcBounds; }
    CDlgCurves* CurveWindow() const { return m_pCurves.get(); }
    ui::Dialog* Strip() const { return m_pStrip.get(); }

private:
    void OnWindowRecord(const std::string& record);
    void OnCurveWindowSelect(int channel);
    void OnCloseAllPopups();
    void OnRestoreMainScreen(int channel);
    uintptr_t OptionValue() const;
    uintptr_t WaitFlag() const;
    QWidget* MainFrame() const;

    CCommView* m_pView;
    CCommDoc* m_pDoc;
    QRect m_rcBounds{0, 80, 800, 400};
    int m_nShow = 5;
    bool m_bShown = false;
    std::unique_ptr<platform::Module> m_pStripModule;
    std::unique_ptr<ui::Dialog> m_pStrip;
    std::unique_ptr<CDlgCurves> m_pCurves;
};
CCompactWindow* CompactWindowOf(QObject* view);
