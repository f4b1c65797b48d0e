#pragma once

// The unit operations of the start-up and the module binding that the other
// parts of the logic call through CUnit::m_Ops; each start binds them.

#include <cstdint>

class CUnit;

// The block's record of the kind as its configuration file (ConfigFiles.cpp).
void SaveBlockConfigFile(CUnit& unit, uint8_t kind, uint8_t index, bool toDefaults);
// A newly enabled channel's default records, made by their modules (ModuleBinding.cpp).
void LoadChannelDefaults(CUnit& unit, uint8_t channel);
// Binds the two above and the saves of the settings files, each unless already bound.
void BindUnitOperations(CUnit& unit);
