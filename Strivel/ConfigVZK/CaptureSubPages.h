#pragma once

// The two sub-pages of the capture-type page: capture by time (trigger level,
// filter, pre-trigger, duration, alignment) and capture by distance
// (resolution, start and stop voltages, offset, rotary sensor, automatic
// capture, in-process decision timer). They hold and edit the values; the
// capture-type page fills them from the records and writes them back.

#include "Strivel/ConfigVZK/DlgConfig.h"

class CSigCapTime : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 503,
        IDC_TRIGGER = 1145, IDC_FILTER = 1075, IDC_PRE_TRIGGER = 1063, IDC_DURATION = 1068,
        IDC_ALIGN_LEVEL = 1058, IDC_ALIGN_TYPE = 1051, IDC_VERTICAL = 1263,
        IDC_HEADING = 1077, IDC_TRIGGER_LABEL = 1070, IDC_FILTER_LABEL = 1073, IDC_PRE_TRIGGER_LABEL = 1060,
        IDC_DURATION_LABEL = 1064, IDC_ALIGN_LABEL = 1053, IDC_VERTICAL_LABEL = 1262, IDC_PREVIEW = 1422,
        IDC_TOOL_NOTICE = 1071, IDC_PICTURE = 1582,
    };
    CSigCapTime(QWidget* parent, const CLanguageTable* texts);

    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void SetReadOnly() override;
    void OnCommand(int id) override;
    void Refresh();
    // The preview of the trigger level: "(%.0f ms)" with a tool pulse input,
    // else the force it means in the display unit, else empty.
    QString TriggerPreview() const;

    int32_t m_nTriggerLevel = 0;   // tenths of a percent
    int32_t m_nFilter = 0;         // ms
    int32_t m_nPreTrigger = 0;     // ms
    int32_t m_nDuration = 0;       // ms
    int32_t m_nSpare[2] = {};
    int32_t m_nAlignmentLevel = 0; // tenths of a percent
    int32_t m_nAlignmentType = 1;  // 0 disabled, 1 rising, 2 falling, 3 peak
    int32_t m_nVertical = 0;
    uint8_t m_nAutoVoltageBits = 0;

private:
    const CObjConfig* Inputs() const { return m_pContainer ? m_pContainer->m_spMachineInputs.get() : nullptr; }
    bool ToolPulse() const;
    void ShowAlignmentType();
};

class CSigCapDist : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 505,
        IDC_START = 1036, IDC_STOP = 1038, IDC_RESOLUTION = 1066, IDC_OFFSET = 1169, IDC_ROTARY = 1260,
        IDC_AUTO_CAPTURE = 1261, IDC_TIMER_ON = 1545, IDC_TIMER = 1585,
        IDC_HEADING = 1054, IDC_RESOLUTION_LABEL = 1048, IDC_CAPTURE_LABEL = 3137, IDC_START_LABEL = 1049,
        IDC_STOP_LABEL = 1056, IDC_OFFSET_LABEL = 1269, IDC_SIGN_LABEL = 1572, IDC_ROTARY_LABEL = 1275,
        IDC_AUTO_CAPTURE_LABEL = 1575, IDC_TIMER_LABEL = 1543,
    };
    static constexpr uint16_t kTimerOn = 1000;
    static constexpr uint16_t kTimerMaximum = 1100;

    CSigCapDist(QWidget* parent, const CLanguageTable* texts);

    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void SetReadOnly() override;
    void OnCommand(int id) override;
    void Refresh();

    int32_t m_nAutoScaling = 1;
    int32_t m_nCaptureStart = 0;   // tenths of a volt
    int32_t m_nCaptureStop = 0;    // tenths of a volt
    int32_t m_nResolution = 100;   // thousandths of a volt
    int32_t m_nEndPercent = 0;     // tenths of a percent
    int32_t m_nOffset = 0;         // ms
    int32_t m_nRotary = 0;
    uint8_t m_nCurveCaptureByHand = 0;
    uint16_t m_nDecisionTimer = 0; // ms, 0 off

private:
    bool Edit(int id, double* value, const QString& unit, int digits);
    void EnableCaptureButtons();
};
