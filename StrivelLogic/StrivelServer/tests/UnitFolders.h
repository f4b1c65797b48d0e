#pragma once
// A unit of the tests given its folders under one data folder, as the start
// gives them, the folders it writes into made.

#include <filesystem>

#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/Unit.h"

inline void PlaceUnitIn(CUnit& unit, const std::filesystem::path& data) {
    unit.m_DataFolder = data;
    unit.m_ProgramFolder = data / "program";
    unit.m_CurSettingsFolder = data / strivel::kCurSettingsFolder;
    unit.m_DefaultSettingsFolder = data / strivel::kDefaultSettingsFolder;
    unit.m_AutoLogFolder = data / "StrivelAutoLogs";
    for (const auto& folder : {unit.m_ProgramFolder, unit.m_CurSettingsFolder, unit.m_DefaultSettingsFolder})
        std::filesystem::create_directories(folder);
}
