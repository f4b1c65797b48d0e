/*
 * Puts the calibration windows into a fixed state without an operator and takes a picture of each:
 * the information dialog for unit modes 1 and 2, then the calibration window with a device value
 * entered.
 */
#include "Strivel/CalibrateVZK/Screens.h"

#include "Strivel/CalibrateVZK/DlgCalibrate.h"
#include "Strivel/CalibrateVZK/DlgCalibrateInfo.h"

namespace calibration {

std::vector<ui::ScreenShot> RenderScreens(const std::filesystem::path& infoFile) {
    std::vector<ui::ScreenShot> shots;
    for (uint8_t unitMode : {uint8_t(1), uint8_t(2)}) {
        // A fresh record for each mode keeps the first page's texts out of the second.
        stReportInfo info;
        CDlgCalibrateInfo page(&info, unitMode, 2, infoFile);
        page.Create();
        page.SetFieldText(CDlgCalibrateInfo::IDC_COMPANY, "Demo Works");
        page.SetFieldText(CDlgCalibrateInfo::IDC_ADDRESS, "1 Press Lane\nHill Town");
        shots.push_back(ui::TakeScreenShot(unitMode == 2 ? "information-two-presses" : "information", page));
        page.hide();
    }
    CDlgCalibrate window;
    window.m_nUnitMode = 1;
    window.Create();
    window.EnterDeviceValue(4.5);
    shots.push_back(ui::TakeScreenShot("calibrate", window));
    window.hide();
    return shots;
}

}  // namespace calibration
