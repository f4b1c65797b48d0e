#pragma once

// The call contract of ToolBox.so, the tools window. The host view loads the
// module by name, takes a new window from `GetToolBox` (creating it opens
// nothing), fills the public fields and runs it modally with Exec; while it
// is open the host pushes values and states into it through the operations
// below, on its user-interface thread. The host can also run only the set-up
// mode banner with RunTuneMode. The host deletes the object through its
// virtual destructor before it unloads the module.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Export.h"
#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Cmd/CommandQueue.h"
#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Records/ObjConfigContainer.h"
#include "Shared/Users/UserFile.h"

inline constexpr const char* kToolBoxModule = "ToolBox";
inline constexpr const char* kGetToolBox = "GetToolBox";

class CToolBoxBase : public ui::Dialog {
public:
    explicit CToolBoxBase(QWidget* parent = nullptr) : ui::Dialog(parent) {}
    ~CToolBoxBase() override = default;

    // Kind 1: a channel's learn-curve peak (a) and last run-curve peak (b) for
    // the headroom page; kind 2: a channel's three capability values and flag.
    virtual void PushValues(uint8_t kind, double channel, double a, double b, double c, uint8_t flag) {
        (void)kind, (void)channel, (void)a, (void)b, (void)c, (void)flag;
    }
    // Kind 1 the input byte, 2 one output's state, 3 the quality-system
    // protocol variant, 4 the serial link state.
    virtual void PushStatus(uint8_t kind, int32_t value) { (void)kind, (void)value; }
    // Bits 0-5: the states of outputs 1-6.
    virtual void SetOutputStatus(const uint32_t* bits) { (void)bits; }
    // The document's held-back command queue for the set-up mode banner.
    virtual void SetCommandQueue(std::shared_ptr<CommandQueue> queue) { (void)queue; }
    // Runs the set-up mode banner alone, modally.
    virtual void RunTuneMode(uint8_t kind, uint8_t cycles) = 0;
    virtual void StopTuneMode() = 0;
    // 0 hides the banner, 5 shows it.
    virtual void ShowTuneMode(int show) = 0;
    virtual void CloseAboutPage() = 0;

    // Filled by the host before the window runs; the window only reads them.
    uint8_t m_bPermission4 = 0;     // the user in force has one of the two high rights levels
    uint8_t m_nUnitMode = 0;        // machine type code
    uint8_t m_bHPXEnabled = 0;      // the quality-system link is on
    uint8_t m_nHPXVariant = 0;      // its protocol variant, 1-5
    uint8_t m_nForceUnit = 0;       // value 11 of the selected channel's sensor record
    uint8_t m_nChannelCount = 0;    // channels in use as the host counts them
    uint8_t m_bViewerMode = 0;      // no logic on this machine
    uint8_t m_bLogPlayerMode = 0;
    uint8_t m_nHardware = 1;        // value 2 of the unit settings record
    const std::vector<std::string>* m_pHPXTexts = nullptr;  // the 20 quality-system texts
    const std::vector<std::string>* m_pNames = nullptr;     // the unit's user names
    CCommDocBase* m_pHostDoc = nullptr;
    const stUserRecord* m_pUserRecord = nullptr;            // the user record in force
    CObjConfigContainer* m_pConfigContainer = nullptr;
    uint8_t m_bUserFromDrive = 0;   // the user in force logged in with a user file from a drive
};

// The save-curve-data option the options page hands to the host
// (UM_SAVE_CURVE_DATA_OPTION); the receiver owns it.
struct STRIVEL_API SaveCurveOptionPayload : ui::MessagePayload {
    explicit SaveCurveOptionPayload(stSaveCurveDataOptions o = {}) : option(std::move(o)) {}
    stSaveCurveDataOptions option;
};

using GetToolBoxFn = CToolBoxBase* (*)();
