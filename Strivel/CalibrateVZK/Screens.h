#pragma once

// Pictures of the calibration screens on one- and two-press units, for
// review and for the tests; the information file is `infoFile`.

#include <filesystem>
#include <vector>

#include "Platform/Ui/ScreenFit.h"

namespace calibration {

std::vector<ui::ScreenShot> RenderScreens(const std::filesystem::path& infoFile);

}  // namespace calibration
