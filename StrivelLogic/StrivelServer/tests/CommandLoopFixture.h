/*
 * A test builds a LoopUnit, checks ModulesLoaded, adjusts the block or the fake device, sends a
 * command and then compares text. What the command caused can be read in two places: serialised
 * notices, taken as hex with OutA and OutB, and call logs, collected with TakeCalls. Reading
 * either one empties it, so each assertion sees only what happened since the previous read. The
 * channel block and the bound operations hold pointers into the LoopUnit, so it must stay at one
 * address for its whole life.
 */
#pragma once

// A unit for driving the command loop in-process: a real channel block,
// CommandMapper and the curve converter of ChannelVZK loaded by name, a fake
// device and analyzer, and every operation of the unit's other parts bound to
// a log of calls. Commands go in through DispatchCommand; the notices come out
// of queues A and B.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Platform/SystemControl.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/AnalyzerMethod.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjDefault.h"
#include "StrivelLogic/StrivelServer/CommandOrigin.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"

namespace looptest {

using testsupport::Hex;
using testsupport::Unhex;

// Answers the unit's questions from plain fields that a test sets beforehand, and records the
// orders it receives as text. The queries leave no log entry, so polling does not disturb an
// expected call list.
class FakeDevice : public CDeviceBase {
public:
    bool Start(bool) override { return true; }
    int Process() override { return 0; }
    // std::to_string promotes uint8_t and bool to int, so the log holds digits: SetInverted(2,
    // true) becomes "SetInverted 2 1".
    void SetInverted(uint8_t adc, bool inverted) override { Log("SetInverted " + std::to_string(adc) + " " + std::to_string(inverted)); }
    void ClearLatchedOutputs(int mode, uint8_t channel) override {
        Log("ClearLatchedOutputs " + std::to_string(mode) + " " + std::to_string(channel));
    }
    // The range check comes first, so inputs such as -1 or 4 answer false without reading outside
    // the array.
    bool IsWaitingForInput(int input) override { return input >= 0 && input < 4 && waiting[input]; }
    // Writes kDeviceOutputs bytes, so the caller's buffer must be at least that long.
    void GetOutputStates(uint8_t* states) override {
        for (int i = 0; i < kDeviceOutputs; ++i) states[i] = outputs[i];
    }
    void SetParameter(uint8_t id, uint8_t value) override {
        Log("SetParameter " + std::to_string(id) + " " + std::to_string(value));
    }
    bool IsAwaitingReply() override { return awaitingReply; }
    // The last two flags are not logged; calls that differ only in them give the same text.
    void SetOutput(uint8_t output, bool on, bool, bool) override {
        Log("SetOutput " + std::to_string(output) + " " + std::to_string(on));
    }

    void Log(const std::string& call) { calls.push_back(call); }

    std::vector<std::string> calls;
    uint8_t outputs[kDeviceOutputs] = {};
    bool waiting[4] = {};
    bool awaitingReply = false;
};

class FakeAnalyzer : public CAnalyzerBase {
public:
    // Reports no result and leaves the curve and the other arrays untouched, so no evaluation
    // outcome enters a test through the analyzer.
    uint8_t AnalyzeCurve(uint8_t, double*, int*, int, int, int) override { return ANA_RESULT_NONE; }
    void RecalcRegions(int channel, bool applyLearn, bool sendReference) override {
        calls.push_back("RecalcRegions " + std::to_string(channel) + " " + std::to_string(applyLearn) + " " +
                        std::to_string(sendReference));
    }
    void ResetChannel(int channel) override { calls.push_back("ResetChannel " + std::to_string(channel)); }
    std::vector<std::string> calls;
};

// A region method that the analyzer already holds, so that choosing the methods loads no module.
class FakeMethod : public CAnalyzerMethodBase {
public:
    // Returns 0 and writes nothing through the pointers, so the caller's output arrays keep the
    // values they had.
    int Evaluate(uint8_t*, std::shared_ptr<CObjConfigPostAnalysis>, const double*, int*, int, const double*, int*,
                 double, int, int, uint32_t*, uint32_t*, int, int) override {
        return 0;
    }
};

// Takes notices in queue order until try_dequeue finds none. It does not wait, so only what has
// been posted by then is returned; an empty queue gives an empty vector.
inline std::vector<std::string> Drain(CommandQueue& q) {
    std::vector<std::string> out;
    CmdPtr cmd;
    while (q.try_dequeue(cmd)) out.push_back(Hex(cmd->Serialize()));
    return out;
}

// The serialised forms the clients read, as hex.
inline std::string ModeHex(uint8_t mode, uint8_t channel) { return Hex(std::string{char(CMD_MODE), char(mode), char(channel)}); }
// The last two values are fixed at 0, so this matches only notices that carry zeros there.
inline std::string GenericHex(uint8_t sub, int32_t v1, int32_t v2) { return Hex(CObjCmdGeneric(sub, v1, v2, 0, 0).Serialized()); }
inline std::string GenericTextHex(uint8_t sub, const std::string& text) { return Hex(CObjCmdGeneric(sub, text).Serialized()); }

// A generic record as a client sends it.
inline CmdPtr GenericCommand(CObjCmdGeneric record) { return RecordCommand(record); }
inline CmdPtr GenericCommand(uint8_t sub, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0) {
    return RecordCommand(CObjCmdGeneric(sub, v1, v2, v3, 0));
}
inline CmdPtr TextCommand(uint8_t sub, const std::string& text1, const std::string& text2 = {}) {
    return RecordCommand(CObjCmdGeneric(sub, text1, text2));
}
inline CmdPtr Bytes(const std::string& hex) { return MakeCommand(Unhex(hex)); }

// Owns the unit and what surrounds it. Member order matters here: members are destroyed in
// reverse, so the folders and both modules, declared before the unit, are still there while it is
// torn down.
class LoopUnit {
public:
    explicit LoopUnit(uint8_t unitMode = 1) {
        // If a module does not load or lacks the function, its pointer in the unit stays empty and
        // construction carries on. ModulesLoaded reports this, so check it before sending
        // commands.
        m_mapper = platform::Module::Load("CommandMapper");
        m_channelModule = platform::Module::Load("ChannelVZK");
        if (m_mapper)
            if (auto* get = m_mapper->Function<GetCommandMapperFn>(kGetCommandMapper)) unit.m_spCommandMapper = get(unitMode, 0);
        if (m_channelModule)
            if (auto* get = m_channelModule->Function<GetConvertCmdFn>(kGetConvertCmd)) unit.m_spConvertCmd = get();

        unit.m_nUnitMode = unitMode;
        // This count also sets the block's group count and the number of fake analyzers made
        // below.
        unit.m_nChannelCount = uint8_t(CUnit::GroupCount(unitMode));
        unit.m_DataFolder = folders.Data();
        unit.m_CurSettingsFolder = folders.Data() / "CurSettings";
        auto block = std::make_unique<CChannelBase>();
        block->m_nBlockUnitMode = unitMode;
        block->m_nGroups = unit.m_nChannelCount;
        // Must precede the assignments that follow, so that the reset cannot overwrite the
        // starting state they set up.
        block->ResetState();
        for (auto& rec : block->m_ChannelRec) rec.learningState = 0;  // quiet reports unless a case asks
        for (int g = 0; g < CChannelBase::kGroups; ++g) block->m_nMeasureMode[g] = 1;
        block->m_nOutputCount = CChannelBase::kOutputs;
        block->m_ChannelRec[0].channelEnabled = 1;
        // The block posts into the unit's own queues, so its notices come out of OutA and OutB
        // along with the unit's.
        block->m_pqOutA = &unit.m_qOutA;
        block->m_pqOutB = &unit.m_qOutB;
        block->m_pbRemoteConnected = &unit.m_bRemoteConnected;
        unit.m_pChannel = std::move(block);

        // The unit is handed the object, while the raw pointer stays here so that tests can set
        // its answers and read its log. It must not be deleted through this pointer.
        device = new FakeDevice;
        unit.m_pDevice = AdoptModuleObject<CDeviceBase>(device);
        for (int g = 0; g < unit.m_nChannelCount; ++g) {
            analyzers[g] = new FakeAnalyzer;
            // Needs the block to have been moved into the unit already; before that, m_pChannel
            // would not yet point to it.
            analyzers[g]->SetChannelBlock(unit.m_pChannel.get());
            unit.m_pAnalyzer[g] = AdoptModuleObject<CAnalyzerBase>(analyzers[g]);
        }
        // Shared with the unit, so a test can look at the recorded requests through restarts.
        unit.m_pSystemControl = restarts;
        unit.m_bStartupLoad = 0;
        BindOperations();
    }

    CChannelBase& Block() { return *unit.m_pChannel; }
    bool ModulesLoaded() const { return unit.m_spCommandMapper && unit.m_spConvertCmd; }

    int Send(const CmdPtr& cmd) { return unit.DispatchCommand(cmd); }
    int Send(const std::string& hex) { return Send(Bytes(hex)); }
    // The command is dereferenced before dispatch, so it must not be null.
    int SendFromRemote(const CmdPtr& cmd) { return unit.DispatchCommand(MarkFromRemote(*cmd)); }
    std::vector<std::string> OutA() { return Drain(unit.m_qOutA); }
    std::vector<std::string> OutB() { return Drain(unit.m_qOutB); }
    // Every call of the unit's other parts and of the fakes, in order, then forgotten.
    std::vector<std::string> TakeCalls() {
        // The result is grouped by source: the unit's operations, then the analyzers by group,
        // then the device. Order in time holds only within one source, so a device call made
        // before an operation still comes after it.
        std::vector<std::string> all = calls;
        for (FakeAnalyzer* a : analyzers) {
            // Groups beyond the unit's channel count have no analyzer, and their entries stay
            // null.
            if (!a) continue;
            all.insert(all.end(), a->calls.begin(), a->calls.end());
            a->calls.clear();
        }
        all.insert(all.end(), device->calls.begin(), device->calls.end());
        device->calls.clear();
        calls.clear();
        return all;
    }

    testsupport::IsolatedFolders folders;
    std::shared_ptr<platform::RecordingSystemControl> restarts = std::make_shared<platform::RecordingSystemControl>();

private:
    std::unique_ptr<platform::Module> m_mapper;
    std::unique_ptr<platform::Module> m_channelModule;

public:
    CUnit unit;
    FakeDevice* device = nullptr;
    FakeAnalyzer* analyzers[CUnit::kGroups] = {};
    std::vector<std::string> calls;

private:
    // Unary plus promotes uint8_t and bool to int; without it the stream would write a uint8_t as
    // a character. Join("RearmChannel", c, capture) with 2 and 1 gives "RearmChannel 2 1".
    template <class... A>
    static std::string Join(const char* name, A... args) {
        std::ostringstream s;
        s << name;
        ((s << ' ' << +args), ...);
        return s.str();
    }

    void BindOperations() {
        CUnitOperations& ops = unit.m_Ops;
        // Each operation keeps its own copy of this lambda, since the local one is gone when
        // BindOperations returns. The copies hold the this pointer and append to calls.
        auto log = [this](std::string call) { calls.push_back(std::move(call)); };
        ops.SetChannelFaultOutputs = [log](uint8_t c, bool on) { log(Join("SetChannelFaultOutputs", c, on)); };
        ops.ResetChannelState = [log](uint8_t c) { log(Join("ResetChannelState", c)); };
        ops.StartLearnSetup = [log](uint8_t c) { log(Join("StartLearnSetup", c)); };
        ops.StopSetupCapture = [log](uint8_t g, bool f) { log(Join("StopSetupCapture", g, f)); };
        ops.ClearHistories = [log] { log("ClearHistories"); };
        ops.RelearnAll = [log] { log("RelearnAll"); };
        ops.OnRelearnAllCommand = [log] { log("OnRelearnAllCommand"); };
        ops.RearmChannel = [log](uint8_t c, uint8_t capture) { log(Join("RearmChannel", c, capture)); };
        ops.OnLearnTimeout = [log](uint8_t c) { log(Join("OnLearnTimeout", c)); };
        ops.ResetFaults = [log](uint8_t capture) { log(Join("ResetFaults", capture)); };
        ops.OnLearnTrigger = [log] { log("OnLearnTrigger"); };
        ops.PostPartList = [log](uint8_t kind) { log(Join("PostPartList", kind)); };
        // The view is turned into hex during the call, so nothing refers to the caller's buffer
        // afterwards.
        ops.PostRecordsFromBuffer = [log](std::string_view records) { log("PostRecordsFromBuffer " + Hex(records)); };
        ops.LoadPartProfile = [log](const std::string& name, uint8_t option, const std::string& data) {
            log("LoadPartProfile " + name + " " + std::to_string(option) + " " + data);
        };
        // Only the name is logged; the second argument is dropped.
        ops.LoadPartIoData = [log](const std::string& name, const std::string&) { log("LoadPartIoData " + name); };
        ops.SaveConfigFile = [log](uint8_t kind, uint8_t index, bool toDefaults) {
            log(Join("SaveConfigFile", kind, index, toDefaults));
        };
        ops.LoadDefaultConfigs = [log](uint8_t c) { log(Join("LoadDefaultConfigs", c)); };
        ops.SaveLogicState = [log] { log("SaveLogicState"); };
        ops.SaveLogicSettings = [log] { log("SaveLogicSettings"); };
        ops.SaveServerSettings = [log] { log("SaveServerSettings"); };
        ops.SendDefaultsList = [log] { log("SendDefaultsList"); };
        ops.RestoreDefaults = [log](const std::string& name) { log("RestoreDefaults " + name); };
        ops.LoadPartIO = [log](const std::string& name) { log("LoadPartIO " + name); };
        // The name follows the numbers after one space, so an empty name leaves a trailing space:
        // "SavePart 1 0 2 ".
        ops.SavePart = [log](uint8_t a, uint8_t b, uint8_t c, const std::string& name) {
            log(Join("SavePart", a, b, c) + " " + name);
        };
        ops.LoadPart = [log](uint8_t a, uint8_t b, const std::string& name) { log(Join("LoadPart", a, b) + " " + name); };
        // Reads the record at once, so it must not be null.
        ops.SaveDefaults = [log](std::shared_ptr<CObjDefault> d) {
            log("SaveDefaults " + std::to_string(d->m_nKind) + " " + d->Name());
        };
        // std::to_string prints doubles with six decimals: channel 2, gain 1.5 and offset -0.25
        // give "SaveCalibration 2 1.500000 -0.250000".
        ops.SaveCalibration = [log](uint8_t c, double gain, double offset) {
            log(Join("SaveCalibration", c) + " " + std::to_string(gain) + " " + std::to_string(offset));
        };
        ops.SendCalibration = [log] { log("SendCalibration"); };
        // Logs just the record's index and answers 0 whatever the settings hold.
        ops.ApplyCaptureSettings = [log](std::shared_ptr<CObjConfigSC> rec) {
            log(Join("ApplyCaptureSettings", rec->m_nIndex));
            return 0;
        };
    }
};

}  // namespace looptest
