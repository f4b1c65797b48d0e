#pragma once

// The settings files and every key the logic reads or writes, with its
// default. A read inserts an absent key with its default (CConfigBase), so the
// defaults here are what a fresh file is filled with.

#include <cstdint>
#include <string>
#include <string_view>

#include "Shared/Settings/ConfigBase.h"

namespace strivel::settings {

struct NumberSetting {
    std::string_view key;
    int32_t defaultValue;
};

struct TextSetting {
    std::string_view key;
    std::string_view defaultValue;
};

// The stored value, or the default, which is then inserted.
inline int32_t Read(CConfigBase& store, const NumberSetting& setting) {
    int32_t value = setting.defaultValue;
    store.GetInt(setting.key, value);
    return value;
}

inline std::string Read(CConfigBase& store, const TextSetting& setting) {
    std::string value(setting.defaultValue);
    store.GetString(setting.key, value);
    return value;
}

// ---- StrivelServer.svs: the server settings, in the program folder ---------

inline constexpr std::string_view kServerSettingsFile = "StrivelServer.svs";

// Its default is the unit mode passed to the start; read only from the
// start-up's short-lived store, so the logic never adds it to the file.
inline constexpr std::string_view kUnitMode = "UnitMode";
// Hardware kind, read only from the short-lived store; 2 is the maker's box.
inline constexpr NumberSetting kNewHardware{"NewHardware", 0};
inline constexpr int32_t kHardwareVexum = 2;

inline constexpr NumberSetting kHardwareDebugInfo{"HardwareDebugInfo", 0};
inline constexpr NumberSetting kDAQDebug{"DAQDebug", 0};            // device item 45
inline constexpr NumberSetting kAnalyzerMode{"AnalyzerMode", 0};    // 1: the customer analyzer too
inline constexpr NumberSetting kDebugInfo{"DebugInfo", 0};
inline constexpr NumberSetting kVexumBaudRate{"VexumBaudRate", 921600};
inline constexpr int32_t kVexumBaudRateFast = 2000000;              // forced by start flag 4
inline constexpr NumberSetting kClampAfterCurve{"ClampAfterCurve", 1};
// Plant integration, device item 8; a stored 0 is replaced by 4 at start-up.
inline constexpr NumberSetting kHPXEnabled{"HPXEnabled", 0};
inline constexpr int32_t kHPXEnabledAtFirstStart = 4;
inline constexpr TextSetting kUnitName{"UnitName", ""};              // at most 20 characters reach the record
inline constexpr NumberSetting kBitLockerSupport{"BitLockerSupport", 0};  // device item 31
inline constexpr NumberSetting kSecurityLogging{"SecurityLogging", 0};    // device item 25, mask 1
inline constexpr NumberSetting kSaveCurveDataOption{"SaveCurveDataOption", 0};
inline constexpr TextSetting kSaveCurveDataFile{"SaveCurveDataFile", ""};  // empty: the weekly CSV logs

// Endpoint B (TCP 65259): the local address it listens on, and the stations it
// serves (IPv4 addresses separated by commas; empty: every station). Read by
// each start of the logic; not among the keys the logic writes back.
inline constexpr TextSetting kRemoteBindAddress{"RemoteBindAddress", "0.0.0.0"};
inline constexpr TextSetting kRemoteStations{"RemoteStations", ""};

// The keys of the server store, each with its fixed default. UnitMode and
// NewHardware are not among them: they are read from the short-lived store only.
inline constexpr NumberSetting kServerNumberSettings[] = {
    kHardwareDebugInfo,
    kDAQDebug,
    kAnalyzerMode,
    kDebugInfo,
    kVexumBaudRate,
    kClampAfterCurve,
    kHPXEnabled,
    kBitLockerSupport,
    kSecurityLogging,
    kSaveCurveDataOption,
};
inline constexpr TextSetting kServerTextSettings[] = {kUnitName, kSaveCurveDataFile};

// ---- StrivelLogic.svs: the logic settings, in the data folder --------------

inline constexpr std::string_view kLogicSettingsFile = "StrivelLogic.svs";

// 0 or less: the file is new; it is then set to kCurrentFileVersion.
inline constexpr NumberSetting kFileVersion{"FileVersion", 0};
inline constexpr int32_t kCurrentFileVersion = 1;
// Advanced options, device item 30; the default depends on the unit mode.
inline constexpr std::string_view kAdvanceConfig = "AdvanceConfig";
constexpr int32_t AdvanceConfigDefault(int32_t unitMode) { return unitMode < 10 ? 4 : 0; }
// Written (0 and "") when the user log set closes; never read by the logic.
inline constexpr std::string_view kLogging = "Logging";
inline constexpr std::string_view kLogName = "LogName";

inline constexpr NumberSetting kLogicNumberSettings[] = {kFileVersion};

// ---- DefaultInfo.txt, inside a default-settings archive --------------------

inline constexpr std::string_view kDefaultInfoFile = "DefaultInfo.txt";
inline constexpr NumberSetting kDefaultInfoUnitMode{"UnitMode", 0};

// Keys that only other programs use (CaptureType, GUIConfig, Debug, VexumDAQ)
// are kept in the store as loaded and written back unchanged.

}  // namespace strivel::settings
