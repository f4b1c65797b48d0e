#pragma once

// The capture-type page: how the channel captures a stroke, by time or by
// distance, on one of its two sub-pages; a save writes the sub-pages' values
// into the channel's capture records (the time values into every channel's
// with apply-to-all) and reports each record to the host view. A change of
// the capture type is written into the logic's settings file and ends in a
// restart of the machine.

#include "Platform/SystemControl.h"
#include "Strivel/ConfigVZK/CaptureSubPages.h"
#include "Strivel/ConfigVZK/DlgConfig.h"

class CSigCapture2 : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 504,
        IDC_HEADING = 1082, IDC_CHANNEL_LABEL = 1173, IDC_CHANNEL = 1092, IDC_APPLY_ALL = 1202,
        IDC_APPLY_ALL_LABEL = 1250, IDC_SAVE = 1112, IDC_TIME = 1027, IDC_DISTANCE = 1030, IDC_TIME_LABEL = 1040,
        IDC_DISTANCE_LABEL = 1041, IDC_AUTO = 1047, IDC_EXT = 1031, IDC_AUTO_LABEL = 1043, IDC_EXT_LABEL = 1045,
    };

    CSigCapture2(QWidget* parent, const CLanguageTable* texts);

    bool ConfirmSave() override;
    void LoadFromConfig() override;
    void OnCommand(int id) override;

    CSigCapTime& TimePage() { return m_Time; }
    CSigCapDist& DistancePage() { return m_Distance; }
    bool TimeMode() const { return m_nTimeMode != 0; }
    bool DistanceShown() const { return m_nDistanceShown != 0; }

    // Tests put a recording form here; the real one asks the service manager.
    platform::ISystemControl* m_pSystemControl = nullptr;

protected:
    bool OnInitDialog() override;

private:
    void Refresh();
    void Save();
    void ChangeCaptureType(bool time);
    bool WriteCaptureTypeFile(int32_t value);
    int UnitChannel() const;
    void ApplyTrigger();

    int32_t m_nTimeMode = 1;
    int32_t m_nTriggerAuto = 1;
    int32_t m_nDistanceShown = 0;
    int32_t m_nApplyToAll = 0;
    CSigCapTime m_Time;
    CSigCapDist m_Distance;
};
