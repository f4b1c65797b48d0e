#pragma once

// The permissions and hidden buttons as the user manager shows them: the
// mask or bit, its editor text, and its read-only check box.

#include <cstdint>

#include "Shared/Users/UserFile.h"

namespace usermanager {

struct PermissionEntry {
    uint32_t mask;
    int editorNumber;
    const char* editorText;
    int checkBox;
    int checkNumber;
    const char* checkText;
};

// In the permission editor's order.
inline constexpr PermissionEntry kPermissions[] = {
    {PERM_LEARN, 1404, "Learn", 1025, 1404, "Learn"},
    {PERM_CONFIGURATION, 162, "Configuration", 1027, 162, "Configuration"},
    {PERM_REAL_TIME, 163, "Real Time", 1028, 163, "Real time"},
    {PERM_MANAGE_PARTS, 529, "Manage Parts", 1033, 500, "Parts Manager"},
    {PERM_SECURITY, 533, "Security", 1034, 533, "Security"},
    {PERM_ZONE_SETTINGS, 576, "Zone Settings", 1035, 576, "Zone Settings"},
    {PERM_FAIL_RESET, 1114, "Fail Reset", 1036, 1114, "Fail Reset"},
    {PERM_LOAD_PART, 650, "Load Part", 1037, 650, "Load Part"},
    {PERM_SETUP_MODE, 655, "SET-UP MODE", 1038, 655, "Set-up Mode"},
    {PERM_TOLERANCES, 131, "Overall Tolerances", 1031, 683, "Edit Tolerances Graphically"},
    {PERM_MANAGE_LOGS, 555, "Manage Logs", 1029, 555, "Manage Logs"},
    {PERM_MANAGE_AUTO_LOGS, 554, "Manage Auto Logs", 1030, 554, "Manage Auto Logs"},
    {PERM_MANAGE_REAL_TIME, 571, "Manage Real Time", 1047, 530, "Manage Real Time Files"},
    {PERM_MANAGE_SECURITY_LOGS, 708, "Manage Security Logs", 1049, 708, "Manage Security Logs"},
};

inline constexpr PermissionEntry kHiddenButtons[] = {
    {HIDE_LEARN_BUTTON, 164, "Learn Button", 1032, 685, "Hide Learn Button"},
    {HIDE_CONFIGURATION_BUTTON, 165, "Configuration Button", 1039, 686, "Hide Configuration Button"},
    {HIDE_LOG_BUTTON, 166, "Log Button", 1040, 687, "Hide Log Button"},
    {HIDE_MACHINE_CONFIG_BUTTON, 167, "Machine Config Button", 1041, 688, "Hide Machine Configuration Button"},
    {HIDE_TOOLS_BUTTON, 168, "Tools Button", 1042, 689, "Hide Tools Button"},
};

// The tolerances permission reads "Overall Tolerances" below machine type 10
// and for 21 and 22, else "Change Tolerances".
inline bool OverallTolerancesText(uint8_t unitMode) { return unitMode < 10 || unitMode == 21 || unitMode == 22; }

}  // namespace usermanager
