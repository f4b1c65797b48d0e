/*
 * Changes one key of the settings file by loading the whole file into a store, setting the value
 * there and saving the store back, so the other keys pass through. The folder choice is separate,
 * and its result can serve as the path to write to.
 */
#include "Strivel/ConfigVZK/CaptureTypeFile.h"

#include <QStandardPaths>

#include <system_error>

#include "Platform/Module.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/SettingsKeys.h"

namespace config {

CaptureTypeWrite WriteCaptureType(const std::filesystem::path& path, int32_t value, std::string* error) {
    std::error_code ec;
    // An error during the check counts as existing, so a file that cannot be examined goes through
    // Load and is never taken for a missing one.
    const bool exists = std::filesystem::exists(path, ec) || ec;
    CConfigBase store;
    CConfigFile file;
    file.SetPath(path);
    if (exists && !file.Load(&store)) {
        if (error) *error = file.LastError();
        return CaptureTypeWrite::Unreadable;
    }
    store.SetInt(value, "CaptureType");
    file.SetPath(path);
    if (!file.Save(&store)) {
        if (error) *error = file.LastError();
        return CaptureTypeWrite::SaveFailed;
    }
    return exists ? CaptureTypeWrite::Saved : CaptureTypeWrite::Created;
}

std::filesystem::path ServerSettingsPath(bool logPlayer) {
    if (logPlayer) {
        std::filesystem::path documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
        std::error_code ec;
        std::filesystem::create_directories(documents, ec);
        return documents / strivel::settings::kServerSettingsFile;
    }
    return platform::DataFolder() / strivel::settings::kServerSettingsFile;
}

}  // namespace config
