#pragma once

// The call contract of the modal screens that the operator program runs from
// a plug-in module and that need the host's context: the live playback
// player, the real-time mode screen and the calibration dialog. The host
// loads the module by name, takes a new screen from its `GetDialog` export,
// fills the public fields below, calls Run (which returns when the screen has
// closed), then deletes the object through its virtual destructor and unloads
// the module. Nothing here owns the queue or the container: both belong to
// the host's document and outlive the screen.

#include <cstdint>
#include <memory>

#include "Platform/Export.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Cmd/CommandQueue.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfig.h"
#include "Shared/Records/ObjConfigContainer.h"

inline constexpr const char* kGetDialog = "GetDialog";

class CDlgBase : public CDlgLangBase {
public:
    explicit CDlgBase(QWidget* parent = nullptr) : CDlgLangBase(parent) {}
    ~CDlgBase() override = default;

    // The screen's whole modal life; the base opens nothing.
    virtual void Run() {}
    // Start options handed over before Run; the base ignores them.
    virtual void SetStartOptions(uint8_t options) { (void)options; }

    // The document's held-back command queue while a tool mode runs (the
    // real-time mode screen and calibration), else null.
    std::shared_ptr<CommandQueue> m_pCommandQueue;
    uint8_t m_nUnitMode = 0;       // machine type code
    uint8_t m_bOffline = 0;        // no logic service and no remote unit mirrored
    uint8_t m_nUnitSetting2 = 0;   // the unit's acquisition hardware
    CObjConfigContainer* m_pConfigContainer = nullptr;
    uint8_t m_bLaunchFlag = 0;     // the unit asked for the screen
    // Values per second over all interleaved traces of the capture shown.
    uint16_t m_nSampleRate = 40000;
    uint16_t m_nUnitSampleRate = 0;         // item 2 of the unit's device record
    // Samples per second of one trace of the capture shown.
    uint16_t m_nChannelSampleRate = 20000;
    uint16_t m_nUnitChannelSampleRate = 0;  // item 1 of the unit's device record
};

// The export every such module gives: a new screen the caller owns.
using GetDialogFn = CDlgBase* (*)();

// The record a screen hands to the host's view with UM_SEND_RAW_RECORD: the
// view serialises it, sends it to the unit and frees it.
struct STRIVEL_API RecordPayload : ui::MessagePayload {
    explicit RecordPayload(std::unique_ptr<CObjConfig> r = {}) : record(std::move(r)) {}
    std::unique_ptr<CObjConfig> record;
};

// UM_CALIBRATION_DATA: a channel's two calibration values (the channel in lParam).
struct STRIVEL_API CalibrationPayload : ui::MessagePayload {
    CalibrationPayload(double a = 0.0, double b = 0.0) : values{a, b} {}
    double values[2];
};

// UM_CALIBRATION_INFO: the time capture value for every channel.
struct STRIVEL_API CalibrationInfoPayload : ui::MessagePayload {
    explicit CalibrationInfoPayload(int32_t v = 0) : value(v) {}
    int32_t value;
};
