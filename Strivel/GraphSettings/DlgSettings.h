#pragma once

// The graph range dialog of the real-time screens (dialog 107, "Settings"):
// the lower and upper end of the plot's force axis in millivolts, entered on
// the number pad and range-checked, and the auto-zoom switch. LivePlayback and
// TuneMode each show it on their own graph settings record.

#include <QString>

#include <cstdint>

#include "Platform/Export.h"
#include "Shared/Dialogs/DlgLangBase.h"

namespace ui {
class PictureButton;
}

// The real-time plots' graph settings.
struct stRTGraphSettings {
    int32_t nGraphMin = -5000;     // mV
    int32_t nGraphMax = 5000;      // mV
    uint16_t nLabelRate = 0;       // values per second of the time labels
    uint8_t bAutoZoom = 1;         // byte 10: the range follows the captures
};
static_assert(offsetof(stRTGraphSettings, bAutoZoom) == 10);

class STRIVEL_API CDlgSettings : public CDlgLangBase {
    Q_OBJECT
public:
    enum class Host { LivePlayback, TuneMode };

    static constexpr int IDD = 107;
    static constexpr int IDC_RANGE_LABEL = 1045;
    static constexpr int IDC_RANGE_LOW = 1043;
    static constexpr int IDC_RANGE_DASH = 1046;
    static constexpr int IDC_RANGE_HIGH = 1044;
    static constexpr int IDC_AUTO_ZOOM_LABEL_PLAYBACK = 1058;
    static constexpr int IDC_AUTO_ZOOM_LABEL_TUNE = 1049;
    static constexpr int IDC_AUTO_ZOOM = 1222;
    static constexpr double kRangeMin = -20000.0;
    static constexpr double kRangeMax = 70000.0;

    explicit CDlgSettings(Host host, QWidget* parent = nullptr);

    // Set by the opener before the run; the dialog writes entries straight into it.
    stRTGraphSettings* m_pSettings = nullptr;

    void OnCommand(int id) override;
    Host WhichHost() const { return m_host; }

protected:
    bool OnInitDialog() override;

private:
    void EditRange(int control, int32_t& field);
    void ShowAutoZoom();

    Host m_host;
    ui::PictureButton* m_pAutoZoom;
};
