#pragma once

// The live playback player (dialog 1000, "Live Playback"): loads capture
// files or CSV files, shows them in a plot, marks up to five ranges on a
// capture and plays the whole capture, one range or a sequence of ranges into
// the unit as the acquisition box would. The file operations also stand as
// plain calls (the buttons open a file dialog, then call them).

#include <QString>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Shared/Contracts/DlgBase.h"
#include "Strivel/LivePlayback/PlaybackLink.h"
#include "Strivel/LivePlayback/Sequence.h"
#include "Strivel/RealTimeCapture/DialogDraw.h"
#include "Strivel/RealTimeCapture/RealTimeData.h"

// Posted to the player by a send when it ends.
inline constexpr unsigned UM_PLAYBACK_DONE = ui::WM_USER + 1;

// Control numbers of dialog 1000.
enum : int {
    IDC_LP_PLOT = 1001,
    IDC_LP_SEND = 1002,
    IDC_LP_DISPLAY_TYPE = 1005,
    IDC_LP_START_SELECT = 1006,
    IDC_LP_END_SELECT = 1008,
    IDC_LP_SEND_SELECTED = 1010,
    IDC_LP_SAVE_AS = 1011,
    IDC_LP_ZOOM_ALL = 1012,
    IDC_LP_EXPORT_RANGE = 1013,
    IDC_LP_LOAD = 1014,
    IDC_LP_APPEND = 1015,
    IDC_LP_EXPORT_ALL = 1016,
    IDC_LP_IMPORT = 1017,
    IDC_LP_RANGE1 = 1021,  // to 1025
    IDC_LP_CLEAR_ALL = 1026,
    IDC_LP_CAPTURES = 1027,
    IDC_LP_PORTS = 1028,
    IDC_LP_CONNECT = 1029,
    IDC_LP_BAUD = 1030,
    IDC_LP_SEQ_CONFIG = 1031,
    IDC_LP_SEQ_START = 1032,
    IDC_LP_LOAD_PROJECT = 1039,
    IDC_LP_SAVE_PROJECT = 1040,
    IDC_LP_AUTO_REPEAT = 1052,
    IDC_LP_INPUT_STATUS = 1053,
    IDC_LP_SETTINGS = 1056,
};

class CDlgLivePlayback : public CDlgBase, public CRealTimeData {
public:
    explicit CDlgLivePlayback(QWidget* parent = nullptr);
    // Stops a send and a sequence and waits for both, then closes the link.
    ~CDlgLivePlayback() override;

    void Run() override { DoModal(); }
    void SetStartOptions(uint8_t options) override { m_nStartOptions = options; }
    void OnCommand(int id) override;

    RTResult LoadFile(const std::filesystem::path& path);
    RTResult AppendFile(const std::filesystem::path& path);
    RTResult ImportCsvFile(const std::filesystem::path& path);
    RTResult SaveRange(const std::filesystem::path& path);
    // The selected range (or, `whole`, the whole capture) as CSV text.
    RTResult ExportCsv(const std::filesystem::path& path, bool whole);
    RTResult SaveProject(const std::filesystem::path& path);
    RTResult LoadProject(const std::filesystem::path& path);

    // The link choice of the port list: 1 to 99 a COM port, 100 the inter-process link.
    bool Connect(int connection, uint32_t baud = kDefaultPlaybackBaud);
    void Disconnect();
    int Connection() const { return m_Link.Connection(); }
    // Starts sending a range on the send worker (start 0, end 0: the whole capture).
    bool StartSend(uint32_t start, uint32_t end, uint8_t inputStatus);
    void StopSend() { m_bStopRequest = true; }
    bool Sending() const { return m_bSending; }
    void StartSequence(bool autoRepeat);
    void StopSequence();
    bool SequenceRunning() const { return m_bSequenceRunning; }

    // The range of the selected curve on plot 0's shown capture: both markers
    // set, else 0 to 0; an odd start or end raised to even; clamped to the values.
    std::pair<uint32_t, uint32_t> SelectedRange(uint8_t curve) const;
    static std::pair<uint32_t, uint32_t> RangeOf(const RTCurveData* capture, uint8_t curve);
    // The capture the player sends and exports: the only one of channel 0, or
    // the one plot 0 shows (the first when it shows all).
    std::shared_ptr<RTCurveData> ShownCapture() const;
    stRTFileHeader Header() const;

    CObjSequence m_Sequence;
    uint8_t m_nSelectedCurve = 0;
    uint8_t m_nInputStatus = 15;
    QString m_strLastError;  // the last failure shown to the operator

protected:
    bool OnInitDialog() override;

private:
    void BuildControls();
    void ResetStoreAndPlot();
    void AfterLoad(bool fillCaptureList);
    // Takes the unit, rates and a fresh marker state of a loaded file's header.
    void TakeHeader(const stRTFileHeader& h);
    // The caption with the name of the file shown.
    void TitleWith(const std::filesystem::path& path);
    void FillDisplayTypes();
    void FillCaptureList();
    void LoadTimeEnabling();
    void UpdateRangeButtons();
    void SelectRange(uint8_t k);
    void ChooseCapture();
    void ClearAll();
    void OnPortChosen();
    void ConnectButton();
    void AfterConnectChange();
    void ToggleSend(bool selected);
    void SetSendingControls(bool sending, bool selected);
    void OnPlaybackDone();
    void ToggleSequence();
    void RunSequenceEditor();
    void OnPlotMouse(CDialogDraw::MouseEvent event, QPoint point);
    void Redraw();
    void ReportFailure(const RTResult& r);
    void JoinWorkers();
    void SendRangeNow(uint32_t start, uint32_t end, uint8_t inputStatus);
    QString OpenName(const QString& filter);
    QString SaveName(const QString& filter, const QString& extension);

    uint8_t m_nStartOptions = 0;
    uint8_t m_nCurrentPlot = 0;
    stRTGraphSettings m_Graph;
    CDialogDraw* m_pPlotWindow = nullptr;
    CPlaybackLink m_Link;
    std::atomic<bool> m_bSending{false};
    std::atomic<bool> m_bStopRequest{false};
    std::atomic<bool> m_bSequenceRunning{false};
    std::atomic<bool> m_bAutoRepeat{false};
    std::thread m_SendWorker;
    std::thread m_SequenceWorker;
    bool m_bSendingSelected = false;
};
