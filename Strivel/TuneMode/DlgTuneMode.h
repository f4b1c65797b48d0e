#pragma once

// TuneMode's real-time mode screen (dialog 102, "Real Time Mode"): starts
// and stops captures on the unit, shows the live captures of each channel in
// the real-time plot, and saves, loads and exports them. Its worker takes the
// unit's commands off the document's held-back queue and hands each to the
// GUI thread, where the controller (TuneModeCore.h) and every widget live.

#include <QLineEdit>
#include <QWidget>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Shared/Contracts/DlgBase.h"
#include "Strivel/RealTimeCapture/DialogDraw.h"
#include "Strivel/RealTimeCapture/RealTimeData.h"
#include "Strivel/TuneMode/TuneModeCore.h"

class CDlgBarMainMenu;
class CDlgBarInfo;
class QComboBox;
class QListWidget;

// The screen's own messages, posted by its bars to the screen.
enum : unsigned {
    UM_RT_MARKER_COMMAND = 1264,
    UM_RT_SHOW_BAR = 1265,
    UM_RT_EXPORT_CSV = 1314,
    UM_RT_SEND_PASS_OUTPUT = 1315,
};

// An entry box that opens the number pad when touched; the value is clamped
// to its range.
class CEditClick : public QLineEdit {
public:
    explicit CEditClick(QWidget* parent = nullptr) : QLineEdit(parent) { setReadOnly(true); }

    QString m_strPrompt;
    double m_dMax = 0.0;
    double m_dMin = 0.0;
    uint8_t m_bOneDecimal = 0;
    // The pad: the value entered, or nothing when cancelled. Tests give their own.
    std::function<std::optional<double>(const QString& prompt, uint8_t decimals)> m_fnPad;

    // The pad's answer written into the box.
    void Enter();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class CDlgTuneMode : public CDlgBase, public CRealTimeData {
public:
    enum : int {
        IDC_CHANNELS = 1016, IDC_MODE_SWITCH = 1020, IDC_SAMPLE_TIME = 1005, IDC_SECONDS = 1018,
        IDC_DISPLAY_TYPE = 1019, IDC_TRIGGER_LABEL = 1024, IDC_TRIGGER = 1025, IDC_PERCENT = 1026,
        IDC_START = 1004, IDC_STOP = 1006, IDC_CLEAR = 1010, IDC_ZOOM_ALL = 1007, IDC_LOAD = 1009,
        IDC_SAVE = 1008, IDC_SETTINGS = 1021, IDC_PLOT1 = 1014, IDC_PLOT2 = 1011,
    };

    CDlgTuneMode();
    ~CDlgTuneMode() override;

    // Starts the worker, runs the screen modally, then stops and joins the worker.
    void Run() override;
    void OnCommand(int id) override;

    // The folder of the screen's capture files: RealTimeFiles in the program folder.
    std::filesystem::path FilesFolder() const;
    // The names (without extension) of the capture files there, as the load list shows them.
    std::vector<std::string> ListCaptureFiles() const;
    // Saves the store as <folder>/<name>.rt3; false with the reason when the
    // name is not a plain file name or the file cannot be written.
    bool SaveAs(const std::string& name, std::string* error = nullptr);
    bool LoadFrom(const std::filesystem::path& path, std::string* error = nullptr);

    tunemode::CTuneModeController& Controller() { return *m_pController; }
    CRTPlot* Plot(int k) { return k >= 0 && k < int(m_nPlotCount) ? &m_Plots[size_t(k)] : nullptr; }
    QWidget* Bar() const;

protected:
    bool OnInitDialog() override;
    void OnClose() override;

private:
    void WorkerThread(std::stop_token stop);
    void OnUnitCommand(const std::shared_ptr<CCmdBase>& cmd);
    void FillDisplayTypes();
    void OnChannelChosen();
    void OnDisplayTypeChosen();
    void SetIdle();
    void SetCapturing();
    void ShowBar(unsigned which);
    void OnMarkerCommand(unsigned command);
    void OnPlotMouse(CDialogDraw::MouseEvent event, QPoint at);
    void UpdateInfoBar();
    void RedrawCurrent();
    void UseStore(std::shared_ptr<CRTCurves> store);
    void Save();
    void Load();
    void ExportCsv();
    void ShowFileError(const std::string& error);
    int CurrentPlot() const { return m_nCurrentPlot; }

    std::unique_ptr<tunemode::CTuneModeController> m_pController;
    std::array<CDialogDraw*, 2> m_pPlotWindow{};
    uint8_t m_nCurrentPlot = 0;
    CEditClick* m_pSampleTime = nullptr;
    CEditClick* m_pTrigger = nullptr;
    CDlgBarMainMenu* m_pMainBar = nullptr;
    CDlgBarInfo* m_pInfoBar = nullptr;
    ui::TaskQueue* m_pUnitCommands = new ui::TaskQueue(this);  // the worker's, handled on the GUI thread
    std::jthread m_Worker;
};
