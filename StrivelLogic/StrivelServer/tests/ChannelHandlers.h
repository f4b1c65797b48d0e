#pragma once

// A unit with a real channel block and records, a device that records what
// the handlers switch and an analyzer and parser that record what they are
// told; the notices the handlers post are read back from queue A.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"

namespace handlers_test {

// Keeps the switching calls in the order they came, as (output, on, useHold, setHold), so a test
// checks order and arguments in one comparison. Tests clear the list between steps.
class RecordingDevice : public CDeviceBase {
public:
    bool Start(bool) override { return true; }
    int Process() override { return 0; }
    void SetInverted(uint8_t, bool) override {}
    void SetOutput(uint8_t output, bool on, bool useHold, bool setHold) override {
        outputs.emplace_back(output, on, useHold, setHold);
    }
    void SetParameter(uint8_t id, uint8_t value) override { parameters.emplace_back(id, value); }
    void OnLearnCycle() override { ++learnCycles; }
    std::vector<std::tuple<int, bool, bool, bool>> outputs;
    std::vector<std::pair<int, int>> parameters;
    int learnCycles = 0;
};

// Judges nothing: each curve gets ANA_RESULT_NONE. A rawChannel of -1 means that no raw curve has
// been sent.
class RecordingAnalyzer : public CAnalyzerBase {
public:
    uint8_t AnalyzeCurve(uint8_t, double*, int*, int, int, int) override { return ANA_RESULT_NONE; }
    void RecalcRegions(int, bool, bool) override {}
    void ResetChannel(int channel) override { resets.push_back(channel); }
    void SendRawCurve(uint8_t channel, const int16_t* points, int count) override {
        rawChannel = channel;
        // Copies the points, since the caller's buffer need not outlive the call. A later curve
        // replaces the earlier one.
        raw.assign(points, points + count);
    }
    std::vector<int> resets;
    int rawChannel = -1;
    std::vector<int16_t> raw;
};

class RecordingParser : public CParserBase {
public:
    bool AddPoints(double*, int) override { return false; }
    void ClearCurve() override { ++cleared; }
    void AttachSource(void*) override {}
    void ResetChannel(int channel) override { resets.push_back(channel); }
    int cleared = 0;
    std::vector<int> resets;
};

struct HandlerTest : ::testing::Test {
    void SetUp() override {
        unit.m_nUnitMode = 2;
        unit.m_DataFolder = folders.Data();
        unit.m_CurSettingsFolder = folders.Data() / "CurSettings";
        unit.m_DefaultSettingsFolder = folders.Data() / "DefaultSettings";
        // Touch writes into this folder and would silently create nothing if it were missing.
        std::filesystem::create_directories(unit.m_CurSettingsFolder);
        unit.m_pChannel = std::make_unique<CChannelBase>();
        block = unit.m_pChannel.get();
        // The block carries its own copy of the unit mode, so both are set to 2.
        block->m_nBlockUnitMode = 2;
        block->m_nGroups = 2;
        block->m_spConfigDevice = std::make_shared<CObjConfigDevice>();
        // The plain pointer stays valid only while the unit holds the object; the fixture never
        // deletes it.
        device = new RecordingDevice;
        unit.m_pDevice = AdoptModuleObject<CDeviceBase>(device);
        for (int g = 0; g < 2; ++g) {
            analyzers[g] = new RecordingAnalyzer;
            analyzers[g]->SetChannelBlock(block);
            unit.m_pAnalyzer[g] = AdoptModuleObject<CAnalyzerBase>(analyzers[g]);
            parsers[g] = new RecordingParser;
            unit.m_pParser[g] = AdoptModuleObject<CParserBase>(parsers[g]);
        }
    }

    // Every command posted to queue A so far, as hex text.
    std::vector<std::string> Posted() {
        std::vector<std::string> out;
        CmdPtr cmd;
        while (unit.m_qOutA.try_dequeue(cmd)) out.push_back(testsupport::Hex(cmd->Serialize()));
        return out;
    }
    // The mode notices posted so far; other commands are dropped.
    std::vector<std::string> Modes() {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        for (const auto& hex : Posted())
            if (hex.rfind("14 ", 0) == 0) out.push_back(hex);
        return out;
    }
    // The generic records posted so far; other commands are dropped.
    std::vector<std::shared_ptr<CObjCmdGeneric>> Generics() {
        std::vector<std::shared_ptr<CObjCmdGeneric>> out;
        CmdPtr cmd;
        while (unit.m_qOutA.try_dequeue(cmd)) {
            // The record starts after two payload bytes. Shorter payloads are dropped first,
            // because the length is reduced by 2 below.
            if (cmd->Code() != CMD_GENERIC || cmd->m_nLength < 2) continue;
            auto rec = std::make_shared<CObjCmdGeneric>();
            // A record that cannot be read is left out, so it shows up in a test as a missing
            // entry.
            if (rec->Deserialize(cmd->m_pData.get() + 2, cmd->m_nLength - 2)) out.push_back(rec);
        }
        return out;
    }
    // The commands the handlers pushed into the logic's own input queue, as hex text.
    std::vector<std::string> SelfPosted() {
        std::vector<std::string> out;
        CmdPtr cmd;
        while (unit.m_qIn.try_dequeue(cmd)) out.push_back(testsupport::Hex(cmd->Serialize()));
        return out;
    }
    void Touch(const std::string& name) {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the handler runs.
        std::ofstream(unit.m_CurSettingsFolder / name) << "x";
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(unit.m_CurSettingsFolder / name); }

    // Declared before the unit and therefore destroyed after it: the folders still exist while the
    // unit is torn down.
    testsupport::IsolatedFolders folders;
    CUnit unit;
    CChannelBase* block = nullptr;
    RecordingDevice* device = nullptr;
    RecordingAnalyzer* analyzers[2] = {};
    RecordingParser* parsers[2] = {};
};

}  // namespace handlers_test
