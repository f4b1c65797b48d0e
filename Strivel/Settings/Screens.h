#pragma once

// Pictures of the user manager and its boxes and of the file manager, on a
// demonstration unit with two users in `programFolder`, for review and for
// the tests.

#include <filesystem>
#include <vector>

#include "Platform/Ui/ScreenFit.h"

namespace usermanager {

std::vector<ui::ScreenShot> RenderScreens(const std::filesystem::path& programFolder);

}  // namespace usermanager
