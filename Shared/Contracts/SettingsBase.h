#pragma once

// The call contract of the user manager module (Settings): one export that
// runs the user manager modally on the host document's users and returns
// when it has closed. Paths are UTF-8; the language table is lent.

#include <string>

#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Dialogs/LanguageTable.h"

inline constexpr const char* kSettingsModule = "Settings";
inline constexpr const char* kShowSettings = "ShowSettings";

// (document, removable-drive root, program folder, viewer-mode flag, language table, unit mode)
using ShowSettingsFn = int(CCommDocBase* doc, const std::string* drivePath, const std::string* programFolder,
                           const uint8_t* viewerMode, CLanguageTable* language, uint8_t unitMode);
