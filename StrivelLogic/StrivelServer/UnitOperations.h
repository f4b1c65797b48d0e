#pragma once

// Operations of the unit that the command loop, the record handlers and the
// state report call, but that other parts of the logic provide: outputs,
// holds and set-up captures, relearn, re-arm and the learn trigger, part
// profiles, the measuring-mode switch, and the stored files and settings.
// Each is bound where its owner is built (the start-up, the storage, the
// channel handlers). An unbound one is skipped with a trace, so every command
// is still dispatched while a part is missing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CObjConfigSC;
class CObjCmdGeneric;
class CObjDefault;

struct CUnitOperations {
    // ---- channel outputs, holds, alarms and set-up captures ----
    std::function<void(uint8_t channel, bool on)> SetChannelFaultOutputs;
    std::function<void(uint8_t channel)> ResetChannelState;
    std::function<void(uint8_t channel)> StartLearnSetup;
    // Bound in a test, it takes the place of the unit's own set-up capture stop.
    std::function<void(uint8_t group, bool clearFiring)> StopSetupCapture;
    std::function<void()> ClearHistories;
    // Two stored files, as the cycle threads save them.
    std::function<void(uint8_t channel)> SaveChannelHistory;
    std::function<void(uint8_t flags)> SaveCurrentPart;

    // ---- measuring mode, relearn, re-arm, learn trigger ----
    // 0 nothing changed, 1 the measuring mode was switched, 2 the input type changed.
    std::function<int(std::shared_ptr<CObjConfigSC> record)> ApplyCaptureSettings;
    std::function<void()> RelearnAll;
    std::function<void()> OnRelearnAllCommand;
    std::function<void(uint8_t channel, uint8_t capture)> RearmChannel;
    std::function<void(uint8_t channel)> OnLearnTimeout;
    std::function<void(uint8_t capture)> ResetFaults;
    std::function<void()> OnLearnTrigger;
    std::function<void(uint8_t kind)> PostPartList;
    std::function<void(std::string_view records)> PostRecordsFromBuffer;

    // ---- part profiles ----
    std::function<void(const std::string& name, uint8_t option, const std::string& data)> LoadPartProfile;
    std::function<void(const std::string& name, const std::string& data)> LoadPartIoData;

    // ---- stored files, settings, parts and defaults ----
    std::function<void(uint8_t kind, uint8_t index, bool toDefaults)> SaveConfigFile;
    std::function<void(uint8_t channel)> LoadDefaultConfigs;
    std::function<void()> SaveLogicState;
    // The stored logic state into the channel block at the module binding; false when there is none.
    std::function<bool()> LoadLogicState;
    std::function<void()> SaveLogicSettings;
    std::function<void()> SaveServerSettings;
    std::function<void()> SendDefaultsList;
    std::function<void(const std::string& name)> RestoreDefaults;
    std::function<void(const std::string& name)> LoadPartIO;
    std::function<void(uint8_t withCurves, uint8_t second, uint8_t options, const std::string& name)> SavePart;
    std::function<void(uint8_t first, uint8_t second, const std::string& name)> LoadPart;
    std::function<void(std::shared_ptr<CObjDefault> record)> SaveDefaults;
    std::function<void(uint8_t channel, double gain, double offset)> SaveCalibration;
    std::function<void()> SendCalibration;
    // GEN_DATA_POINT and GEN_DATA_POINT_FILE: the channel's wire-data line.
    std::function<void(const CObjCmdGeneric& record)> WireData;
};
