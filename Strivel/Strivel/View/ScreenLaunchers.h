#pragma once

// The main view's launchers of the plug-in screens that take the host's
// context (the real-time mode screen, calibration, live playback, the tools'
// set-up mode banner), the unit-mode switch, the relay of records the screens
// send to the unit, the calibration results, and the view's own small
// windows (input wait, HPX command log, acquisition box information,
// process-unstable help).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Ui/Messages.h"

class CCommView;
class CObjConfig;

namespace screenlaunch {

// Module names as the system loads them.
inline constexpr const char* kTuneModeModule = "TuneMode";
inline constexpr const char* kCalibrateModule = "CalibrateVZK";
inline constexpr const char* kLivePlaybackModule = "LivePlayback";
inline constexpr const char* kUnitRestoreProgram = "UnitRestore";

// Registers the view's handlers of these messages.
void Install(CCommView& view);

// UM_OPEN_TUNE_MODE: the real-time mode screen, run modally; the unit is
// bracketed into and out of real-time mode unless it asked for the screen.
void RunTuneMode(CCommView& view, bool fromUnit);
// UM_TUNE_SAMPLE_COUNT: the open real-time window's unit rates follow the unit.
void OnTuneSampleCount(CCommView& view, uint16_t perTrace);
// "unit mode-hardware-link mode-port-action-baud" of the unit settings
// record; empty without one.
std::string UnitRestoreCommandLine(const CObjConfig* unitSettings, uint8_t action);
// UM_SET_UNIT_MODE: starts the unit reset program with the command line as
// its one argument. False (and the operator told) when it cannot start.
bool OnSwitchUnitMode(CCommView& view, uint8_t action);
// UM_SEND_RAW_RECORD: the record goes to the unit.
void OnSendRawRecord(CCommView& view, std::unique_ptr<CObjConfig> record);
void OnOpenCalibration(CCommView& view);
void OnOpenLivePlayback(CCommView& view);
// UM_TOOLS_TUNE_WINDOW.
void OnToolsTuneWindow(CCommView& view, uint32_t bits, uint8_t cycles);
// UM_SHOW_INPUT_WAIT.
void OnShowInputWait(CCommView& view, ui::WPARAM w);

// Starts a program (argv[0] is its path); tests put their own in place.
void SetProcessStarter(std::function<bool(const std::vector<std::string>& argv)> start);

}  // namespace screenlaunch
