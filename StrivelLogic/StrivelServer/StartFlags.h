#pragma once

// The flags of StartServer, and where the server settings file lies.

#include <cstdint>
#include <filesystem>

#include "Platform/Module.h"
#include "Shared/Settings/SettingsKeys.h"

enum : uint8_t {
    START_KEEP_CUR_SETTINGS = 1,  // source modes 1 and 3: CurSettings/ is not emptied
    START_DEVICE_DEBUG = 2,       // the device's debug-info flag once it has started
    START_FAST_BAUD = 4,          // the acquisition box at 2,000,000 baud
};

// StrivelServer.svs lies in the data folder of this process, beside
// StrivelLogic.svs: on a unit that is the program folder, and a test that
// gives its own data folder never meets another test's settings.
inline std::filesystem::path ServerSettingsPath() {
    return platform::DataFolder() / strivel::settings::kServerSettingsFile;
}
