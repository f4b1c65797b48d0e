// Module binding: the device, parsers, analyzers, curve converter and record
// decoders that the unit loads by name at each start and wires to the channel
// block and its queues; a newly enabled channel's default records; and the
// thread that updates the outputs and publishes group states to the OPC bridge.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/OPCBridgeBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/StrivelServer/DefaultRecords.h"
#include "StrivelLogic/StrivelServer/MethodModules.h"
#include "StrivelLogic/StrivelServer/ModuleNames.h"
#include "StrivelLogic/StrivelServer/StartFlags.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitBindings.h"

namespace settings = strivel::settings;
using namespace std::chrono_literals;

namespace {

// A group whose measure mode is neither of these two values gets no parser at the start, and a
// channel enabled in it gets no capture record.
constexpr int32_t kMeasureByTime = 1;
constexpr int32_t kMeasureByDistance = 2;
constexpr int32_t kAltModeNotice = 100;  // the channel records' notice value with AltEvaluator
// Used twice by the publisher thread: as the length of its sleep, and as the pass time below which
// a pass without a bridge sleeps too.
constexpr auto kPublisherPause = 1ms;

// The module, loaded now unless its handle is already set; null when it is missing.
platform::Module* Bind(std::unique_ptr<platform::Module>& handle, const char* name) {
    // Once the handle is set, the name no longer matters: slots shared by two names keep the
    // module that was loaded first.
    if (!handle) handle = platform::Module::Load(name);
    return handle.get();
}

template <class Fn>
Fn* ExportOf(std::unique_ptr<platform::Module>& handle, const char* name, const char* exportName) {
    // Null stands for two cases, a missing module and a module without the export. A caller that
    // must tell them apart looks at the handle afterwards, which is set only in the second case.
    platform::Module* module = Bind(handle, name);
    return module ? module->Function<Fn>(exportName) : nullptr;
}

CmdPtr ModeCommand(uint8_t mode, uint8_t channel) {
    const uint8_t payload[2] = {mode, channel};
    auto cmd = std::make_shared<CCmdBase>(CMD_MODE);
    cmd->SetData(payload, 2);
    return cmd;
}

// The caller passes the error number in, because it has to be read right after the failed call,
// before other calls can overwrite it.
void TraceWithError(const char* text, int error) {
    platform::DebugTrace(text);
    platform::DebugTrace("\nError is  " + std::to_string(error) + "\n");
}

// References of each group without a stored logic state: the first channels of the unit mode are in use.
void SetStartReferences(CChannelBase& block, uint8_t unitMode) {
    // Unit modes not listed below count as their own number of references, so mode 2 enables
    // channels 0 and 1. The clamp turns mode 0 into one reference and keeps large modes inside the
    // channel table.
    int32_t n = unitMode;
    switch (unitMode) {
    case 10: case 11: case 20: case 21: n = 1; break;
    case 12: case 22: n = 2; break;
    default: break;
    }
    n = std::clamp<int32_t>(n, 1, CChannelBase::kChannels);
    block.m_nRefCount[0] = n;
    for (int c = 0; c < n; ++c) block.m_ChannelRec[c].channelEnabled = 1;
    // Unit mode 20 runs two groups with one reference each, and the second group's reference is
    // channel 1.
    if (unitMode == 20) {
        block.m_nRefCount[1] = n;
        block.m_ChannelRec[1].channelEnabled = 1;
    }
}

// A channel's new record: a copy of channel 0's settings, told to the clients, then held by the block.
template <class T>
void TakeDefault(CUnit& unit, std::shared_ptr<T> record, CSharedSlot<T> (&table)[CChannelBase::kChannels],
                 uint8_t channel) {
    // Null is normal here: of the distance and time records at most one is made for a channel, and
    // the other slot stays as it was.
    if (!record) return;
    // Channel 0 keeps its own defaults, since it is the source that the other channels copy from.
    if (channel > 0) {
        record->CopyFrom(table[0].load().get());
        // A copied distance record keeps no reference option of channel 0's.
        if constexpr (std::is_same_v<T, CObjConfigSCDistance>) record->SetByte(10, 0);
    }
    // Posting must come before the move, which empties the pointer; PostRecord ignores a null
    // record, so in the other order the clients would hear nothing.
    unit.PostRecord(record);
    table[channel] = std::move(record);
}

// Vexum hardware decides the module before the source mode is looked at. With other hardware, a
// source mode other than 0 or 1 names no module, and the unit then runs without a device.
void BindDevice(CUnit& unit, int32_t debugInfo, uint8_t flags) {
    const char* name = nullptr;
    if (unit.m_nHardware == settings::kHardwareVexum)
        name = modules::kDeviceVexum;
    else if (unit.m_nSourceMode == 0)
        name = modules::kDaqNI;
    else if (unit.m_nSourceMode == 1)
        name = modules::kDeviceReplay;
    // With the handle already set, as on a repeated start, no second device is made; the one held
    // is only wired and configured again below.
    if (!unit.m_hDeviceModule && name) {
        if (auto* get = ExportOf<GetDeviceFn>(unit.m_hDeviceModule, name, kGetDevice)) {
            // Appending an empty part gives the folder text a trailing separator.
            if (CDeviceBase* device = get((unit.m_ProgramFolder / "").string()))
                unit.m_pDevice = AdoptModuleObject(device);
            else
                platform::DebugTrace("\nDaqNI failed to get NI device");
        } else {
            platform::DebugTrace("\nDaqNI load failed");
        }
    }
    // A missing device does not fail the start. The code after it checks the pointer, and the
    // parsers are then attached to a null sample source.
    if (!unit.m_pDevice) return;
    CDeviceBase& device = *unit.m_pDevice;
    // Zero means that no box rate was set; it stays so for hardware other than Vexum.
    unit.m_nBoxBaud = 0;
    device.m_pChannel = unit.m_pChannel.get();  // the device reads the block from its first call on
    device.m_bDebugDecode = debugInfo == 1 ? 1 : 0;
    if (unit.m_nSourceMode == 1 || unit.m_nHardware == settings::kHardwareVexum) device.SetCommandQueue(&unit.m_qIn);
    if (unit.m_nHardware != settings::kHardwareVexum) return;
    int32_t baud = settings::Read(*unit.m_pChannel->m_spSettingsStore, settings::kVexumBaudRate);
    // The start flag overrides the stored rate for this run only; the settings store is not
    // written here. Byte 32 then becomes 2 for the fast rate, whether it came from the flag or the
    // store, and 1 for any other rate.
    if (flags & START_FAST_BAUD) baud = settings::kVexumBaudRateFast;
    unit.m_pChannel->m_spConfigDevice.Amend(
        [baud](CObjConfigDevice& d) { d.SetByte(32, baud == settings::kVexumBaudRateFast ? 2 : 1); });
    device.SetBaudRate(0, baud);
    unit.m_nBoxBaud = baud;
}

// Called once for each measure mode, with that mode's module, and fills only the groups that
// measure that way. It has to run after BindDevice, because each parser is attached to the
// device's sample source.
bool BindParsers(CUnit& unit, std::unique_ptr<platform::Module>& handle, const char* name, int32_t measureMode,
                 const char* failure) {
    // The module is loaded before any group is looked at, so a missing module fails the start even
    // when no group uses its measure mode.
    auto* get = ExportOf<GetParserFn>(handle, name, kGetParser);
    if (!get) {
        platform::DebugTrace(failure);
        return false;
    }
    for (int g = 0; g < std::min<int>(unit.m_nChannelCount, CUnit::kGroups); ++g) {
        if (unit.m_pChannel->m_nMeasureMode[g] != measureMode) continue;
        CParserBase* parser = get(unit.m_nUnitMode, g);
        if (!parser) {
            // A group that cannot cut strokes cannot run; the start fails as without the module.
            platform::DebugTrace(std::string(name) + " made no parser for group " + std::to_string(g));
            return false;
        }
        // The unit owns the parser from here on. The raw pointer stays valid for the next line,
        // and the parser gets its channel block later, in LoadModules.
        unit.m_pParser[g] = AdoptModuleObject(parser);
        parser->AttachSource(unit.m_pDevice ? unit.m_pDevice->m_pSampleSource : nullptr);
    }
    return true;
}

// Unlike a missing parser, a missing analyzer is only traced: the start goes on, and users of
// m_pAnalyzer have to check each entry for null.
void BindAnalyzers(CUnit& unit) {
    const CChannelBase& block = *unit.m_pChannel;
    auto make = [&unit](int g, bool lvdt) {
        // The LVDT evaluator has its own handle, so groups of one unit can use different modules.
        // The other two names share one handle, which works because the unit mode, the same for
        // all groups, chooses between them.
        std::unique_ptr<platform::Module>& handle = lvdt ? unit.m_hLvdtEvaluator : unit.m_hAnalyzerModule;
        const bool alt = unit.m_nUnitMode == 11 || unit.m_nUnitMode == 12;
        const char* name = lvdt ? modules::kLVDTEvaluator : alt ? modules::kAltEvaluator : modules::kAnalyzerVZK;
        auto* get = ExportOf<GetAnalyzerFn>(handle, name, kGetAnalyzer);
        CAnalyzerBase* analyzer = get ? get() : nullptr;
        if (!analyzer) {
            platform::DebugTrace("\nAnalyzer load failed");
            return;
        }
        unit.m_pAnalyzer[g] = AdoptModuleObject(analyzer);
    };
    const int groups = std::min<int>(unit.m_nChannelCount, CUnit::kGroups);
    // In the first set of modes each group goes by its own measure mode; in the default case group
    // 0's mode decides for every group. Unit mode 22 also takes the LVDT evaluator for all its
    // groups when channel 0's distance flag is set, even if they measure by time.
    switch (unit.m_nUnitMode) {
    case 2: case 20: case 21: case 22:
        for (int g = 0; g < groups; ++g)
            make(g, block.m_nMeasureMode[g] == kMeasureByDistance ||
                        (unit.m_nUnitMode == 22 && block.m_bDistanceActive[0] != 0));
        break;
    case 11: case 12:
        // Both channel records get the notice value whatever the group count is, and before it is
        // known whether the evaluator loads.
        unit.m_pChannel->m_ChannelRec[0].modeNotice = kAltModeNotice;
        unit.m_pChannel->m_ChannelRec[1].modeNotice = kAltModeNotice;
        for (int g = 0; g < groups; ++g) make(g, false);
        break;
    default:
        for (int g = 0; g < groups; ++g) make(g, block.m_nMeasureMode[0] == kMeasureByDistance);
        break;
    }
}

// The analyzer receives plain pointers into the unit, so it must not be used after the unit's
// queues and channel block are gone.
void WireAnalyzer(CUnit& unit, CAnalyzerBase& analyzer) {
    analyzer.SetChannelBlock(unit.m_pChannel.get());
    analyzer.m_pqOutA = &unit.m_qOutA;
    analyzer.m_pqOutB = &unit.m_qOutB;
    analyzer.m_pbRemoteConnected = &unit.m_bRemoteConnected;
}

}  // namespace

// Returns false only without a channel block or settings store, or when a parser module or a
// needed parser is missing; other modules that fail leave the start running. The order matters:
// the device comes before the parsers that read its source, and the group count before the loops
// that use it.
bool CUnit::LoadModules(uint8_t& referenceLoaded, uint8_t flags) {
    if (!m_pChannel || !m_pChannel->m_spSettingsStore) return false;
    CChannelBase& block = *m_pChannel;
    CConfigBase& server = *block.m_spSettingsStore;
    const int32_t analyzerMode = settings::Read(server, settings::kAnalyzerMode);
    const int32_t debugInfo = settings::Read(server, settings::kDebugInfo);

    BindDevice(*this, debugInfo, flags);
    // The start references are a fallback for when no load operation is bound or it reports
    // failure; a loaded state keeps its own counts and enabled channels.
    if (!(m_Ops.LoadLogicState && m_Ops.LoadLogicState()))
        SetStartReferences(block, m_nUnitMode);

    // Must be set before the parsers and analyzers are bound, since their loops run to this count.
    m_nChannelCount = uint8_t(GroupCount(m_nUnitMode));
    if (!BindParsers(*this, m_hStrokeParser, modules::kStrokeParser, kMeasureByDistance, "\nStrokeParser load failed"))
        return false;
    if (!BindParsers(*this, m_hTimingParser, modules::kTimingParser, kMeasureByTime, "\nTimingParser load failed"))
        return false;
    BindAnalyzers(*this);

    if (analyzerMode == 1) {
        // The customer modules are optional. When the file is absent the handle stays null and
        // nothing is traced; a trace is written only when the module loaded but lacks the export.
        if (auto* get = ExportOf<GetAnalyzerFn>(m_hNorvaneAnalyzer, modules::kNorvaneAnalyzer, kGetAnalyzer)) {
            if (CAnalyzerBase* customer = get()) {
                m_pNorvaneAnalyzer = AdoptModuleObject(customer);
                block.m_bCustomerAnalyzer = 1;
            }
        } else if (m_hNorvaneAnalyzer) {
            platform::DebugTrace("\nAnalyzer load failed");
        }
        if (auto* get = ExportOf<GetCommandMapperFn>(m_hChannelNorvane, modules::kChannelNorvane, kGetCommandMapper))
            m_spCustomerMapper = get(m_nUnitMode, m_nHardware);
        else if (m_hChannelNorvane)
            platform::DebugTrace("\nCommandMapper load failed");
    }

    // This module is not loaded here: only a handle that is already set is asked for its
    // converter.
    auto* getConvert = m_hChannelVZK ? m_hChannelVZK->Function<GetConvertCmdFn>(kGetConvertCmd) : nullptr;
    if (getConvert) m_spConvertCmd = getConvert();
    if (!m_spConvertCmd) platform::DebugTrace("\nChannelVZK load failed - GetConvertCmd");

    const bool mapperLoaded = Bind(m_hCommandMapper, modules::kCommandMapper) != nullptr;
    // Read directly after the load, before the export lookup and the factory call can change
    // errno.
    const int mapperError = errno;
    auto* getMapper = mapperLoaded ? m_hCommandMapper->Function<GetCommandMapperFn>(kGetCommandMapper) : nullptr;
    if (getMapper) m_spCommandMapper = getMapper(m_nUnitMode, m_nHardware);
    if (!m_spCommandMapper) TraceWithError("\nCommandMapper load failed", mapperError);

    // The customer analyzer is held outside the group table, so the wiring loop further down does
    // not reach it.
    if (m_pNorvaneAnalyzer) WireAnalyzer(*this, *m_pNorvaneAnalyzer);

    // The defaults go first, so the current files win where they exist.
    if (m_Ops.RestoreDefaults) m_Ops.RestoreDefaults("");
    // The part is loaded only as a fallback when the settings files did not load. The pointer is
    // tested before the name because the block may hold no part.
    if (!LoadSettingsFiles(&referenceLoaded) && block.m_spPartProfile && !block.m_spPartProfile->m_strName.empty() &&
        m_Ops.LoadPart)
        m_Ops.LoadPart(2, 1, block.m_spPartProfile->m_strName);
    // The re-arm of channel 0 goes through the input queue instead of being called here, while the
    // wiring below is still to be done.
    PostToInput(ModeCommand(MODE_REARM, 0));

    // Entries can be null: units with fewer groups fill only the first ones, and an analyzer may
    // have failed to load.
    for (int g = 0; g < kGroups; ++g) {
        if (m_pParser[g]) m_pParser[g]->m_pChannel = &block;
        if (m_pAnalyzer[g]) WireAnalyzer(*this, *m_pAnalyzer[g]);
    }
    CAnalyzerMethodScan(m_ProgramFolder, m_nUnitMode).ScanInto(block.m_mapMethodModules);

    if (m_pDevice) m_pDevice->m_pChannel = &block;
    // The block points to the same two queues and the same connection flag as the wired analyzers,
    // so output from either side meets in one place.
    block.m_pqOutA = &m_qOutA;
    block.m_pqOutB = &m_qOutB;
    block.m_pbRemoteConnected = &m_bRemoteConnected;
    platform::DebugTrace("Reload complete");
    return true;
}

void LoadChannelDefaults(CUnit& unit, uint8_t channel) {
    if (!unit.m_pChannel) return;
    if (!CChannelBase::IsChannel(channel)) {
        platform::DebugTrace("Unit: no default records for channel " + std::to_string(channel));
        return;
    }
    CChannelBase& block = *unit.m_pChannel;
    // A channel that is already enabled keeps its records; without this return a second call would
    // overwrite its settings with copies of channel 0's.
    if (block.m_ChannelRec[channel].channelEnabled != 0) return;
    block.m_ChannelRec[channel].channelEnabled = 1;

    const bool twoGroups = unit.m_nUnitMode == 20 && CChannelBase::IsGroup(channel);
    // In unit mode 20 the channel is a group of its own with one reference. Otherwise group 0's
    // count grows to include the channel and never shrinks: enabling channel 3 at a count of 1
    // makes it 4, and device byte 1 follows.
    if (twoGroups) {
        block.m_nRefCount[channel] = 1;
    } else if (block.m_nRefCount[0] <= channel) {
        block.m_nRefCount[0] = channel + 1;
        block.m_spConfigDevice.Amend([channel](CObjConfigDevice& d) { d.SetByte(1, uint8_t(channel + 1)); });
    }
    const int32_t measureMode = block.m_nMeasureMode[twoGroups ? channel : 0];

    std::shared_ptr<CObjConfigSCDistance> distance;
    std::shared_ptr<CObjConfigSCTime> time;
    // A capture record is made only if the matching parser module is loaded.
    if (measureMode == kMeasureByDistance && unit.m_hStrokeParser) {
        distance = defaults::DistanceCapture(unit, channel);
    } else if (measureMode == kMeasureByTime && unit.m_hTimingParser) {
        time = defaults::TimeCapture(unit, channel);
        if (time) time->MeasureMode() = kMeasureByTime;
    }
    // The analyzer module can be null here, for example when every group uses the LVDT evaluator,
    // which has its own handle.
    auto postAnalysis = defaults::PostAnalysis(unit.m_hAnalyzerModule.get(), channel, unit.m_nUnitMode);
    auto display = defaults::Display(unit, channel);
    auto learn = std::make_shared<CObjConfigLearnRef>(channel);  // a new record holds the start-up values

    TakeDefault(unit, std::move(distance), block.m_spConfigDistance, channel);
    TakeDefault(unit, std::move(time), block.m_spConfigTime, channel);
    TakeDefault(unit, std::move(postAnalysis), block.m_spConfigPostAnalysis, channel);
    TakeDefault(unit, std::move(display), block.m_spConfigGUI, channel);
    TakeDefault(unit, std::move(learn), block.m_spConfigLearn, channel);
    // The records are stored without passing the record rules: the tolerance
    // of the slot's reference recalculation follows its new learn settings here.
    unit.UpdateAtrTolerance(channel);
}

void CUnit::OpcPublisherThread() {
    // These hold what the bridge was last told. They start at zero, so the first pass reports only
    // groups that are running or faulted.
    uint8_t publishedRunning[kGroups] = {};
    uint8_t publishedFault[kGroups] = {};
    while (!m_bStop) {
        // The pass is timed so that one that ends at once, as without a device and bridge, still
        // sleeps; otherwise the loop would take a whole processor core.
        const auto began = std::chrono::steady_clock::now();
        CDeviceBase* device = m_pDevice.get();
        if (device) device->UpdateOutputs();
        if (m_spOPCBridge && m_pChannel) {
            CChannelBase& block = *m_pChannel;
            for (uint8_t g = 0; g < std::min<int>(block.m_nGroups, kGroups); ++g) {
                // Without a device no group counts as ready.
                const bool ready = device && device->m_bGroupReady[g] != 0;
                const bool faulted = block.m_ChannelRec[g].channelState == 3;
                const uint8_t running = block.m_bGroupRunning[g];
                if (running != publishedRunning[g]) {
                    // A start of a faulted or unready group is taken back, not published. With 0
                    // published and 1 in the block, the block returns to 0, and the next pass
                    // finds no difference.
                    if ((faulted || !ready) && running) {
                        block.m_bGroupRunning[g] = 0;
                    } else {
                        m_spOPCBridge->SetGroupRunning(g, running);
                        publishedRunning[g] = running;
                    }
                }
                const uint8_t fault = block.m_bGroupFault[g];
                if (fault != publishedFault[g]) {
                    // A cleared fault of a group whose device is not ready is not news.
                    if (fault || ready) {
                        // The kind is 3 when the group is ready and its channel is in state 3,
                        // else 4. The value is 1 for a fault and 2 for none: a fault of an unready
                        // group gives 4 and 1, a cleared one of a ready, unfaulted group 4 and 2.
                        const bool channelFaulted = ready && faulted;
                        m_spOPCBridge->SetGroupState(g, channelFaulted ? 3 : 4, channelFaulted || fault ? 1 : 2);
                    }
                    // Noted even when nothing was sent, so a fault cleared while the device was
                    // not ready is not announced later when it becomes ready.
                    publishedFault[g] = fault;
                }
            }
        }
        // Without a bridge there is nothing to publish: the pass is paced by
        // the device's output evaluation alone, which pauses itself.
        if (m_spOPCBridge || std::chrono::steady_clock::now() - began < kPublisherPause)
            std::this_thread::sleep_for(kPublisherPause);
    }
}
