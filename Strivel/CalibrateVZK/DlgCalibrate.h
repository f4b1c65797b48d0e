#pragma once

// The calibration dialog: a press channel calibrated against an external
// calibration device. Each stroke's peak, as the logic reports it through
// the held-back queue, is paired with the device's peak that the operator
// types in; the pair lands in one of eight force ranges. With three ranges
// filled, Calibrate computes gain and offset and hands them to the host;
// the operator then verifies with corrected peaks, which go into the report.

#include <atomic>
#include <array>
#include <cstdint>

#include "Platform/Thread.h"
#include "Shared/Contracts/DlgBase.h"
#include "Strivel/CalibrateVZK/CalibrationInfo.h"
#include "Strivel/CalibrateVZK/CalibrationMath.h"

class CDlgCalibrate : public CDlgBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 101, IDC_PEAK = 1037, IDC_MEASURED_0 = 1000, IDC_APPLIED_0 = 1010, IDC_RANGE_LABEL_0 = 1054,
        IDC_UNITS = 1022, IDC_START_LEVEL = 1066, IDC_START_FORCE = 1067, IDC_ENTER = 2, IDC_CALIBRATE = 1023,
        IDC_REPORT = 1024, IDC_CLEAR = 1025, IDC_TITLE = 1069,
    };
    static constexpr unsigned WM_PEAK = 0x0400 + 0x321;  // the worker's new peak, for the display

    CDlgCalibrate();
    ~CDlgCalibrate() override;

    void Run() override;

    // One queued command as the worker takes it: true when it was a peak.
    bool TakeCommand(const CCmdBase& cmd);
    double LastPeak() const { return m_fLastPeak.load(); }
    const std::array<double, 8>& Measured() const { return m_Measured; }
    const std::array<double, 8>& Applied() const { return m_Applied; }
    double Gain() const { return m_fGain; }
    double Offset() const { return m_fOffset; }
    bool Correcting() const { return m_bCorrecting.load(); }
    int UnitIndex() const { return m_nUnitIndex; }
    stReportInfo& Report() { return m_Report; }
    void SelectUnit(int index);

    // The pad's span for a device value in the selected unit.
    double PadLow() const;
    double PadHigh() const;
    // A device value typed in the selected unit (what the pad hands over).
    void EnterDeviceValue(double value);

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;

private:
    void WorkerLoop();
    void ShowPeak();
    void UpdateButtons();
    void Calibrate();
    void ClearData();
    void CreateReport();
    void AskStartLevel();
    void ShowStartForce();
    void EmptyValues();
    QString Format(double poundsForce) const;
    int CompleteRanges() const;

    std::array<double, 8> m_Measured{}, m_Applied{};
    std::atomic<double> m_fLastPeak{0.0};
    double m_fGain = 1.0, m_fOffset = 0.0;
    std::atomic<bool> m_bCorrecting{false};
    std::atomic<bool> m_bEnterOnNextPeak{true};
    int m_nUnitIndex = calibration::kUnitKN;
    bool m_bUnitsLocked = false;
    double m_fTriggerLevel = 4.0;
    stReportInfo m_Report;
    platform::StopFlag m_Stop;
    platform::Thread m_Worker;
};
