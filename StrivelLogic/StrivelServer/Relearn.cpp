// Relearning: what a channel has learnt (references, the curves behind them,
// the last run curve and their files) is thrown away and the analyzer and
// parser set back, so that the next strokes teach a new reference.

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace {

constexpr uint8_t kLearningGain = 100;     // unit settings gain item while the device learns its range
constexpr uint8_t kEveryChannelRearmed = 0xFF;
constexpr uint8_t kCountersOfAll = 254;
constexpr uint8_t kAllCurveFiles = 0xFF;
constexpr uint8_t kSaveAllButMachineIO = 1;

// The caller holds the analyzers' locks: a cycle thread judges with the
// reference and learns into the channel's list and CDA history under its
// analyzer's lock.
void DropCurves(CChannelBase& b, int c) {
    b.m_spRunCurve[c].reset();
    b.m_spLearnCurve[c].reset();
    b.m_spBaseReference[c].reset();
}

// The stored count serves as a loop bound over channel arrays, so it is forced into range here: -1
// gives 0, and anything above kChannels gives kChannels.
int32_t RefCountOf(const CChannelBase& b, int g) { return std::clamp<int32_t>(b.m_nRefCount[g], 0, CChannelBase::kChannels); }

}  // namespace

// The letter sits between prefix and channel: prefix "p" with channel "3" removes "pa3" and "pb3"
// from the current settings folder.
void CUnit::DeleteCurveFilePair(std::string_view prefix, const std::string& channel) {
    for (const char letter : {'a', 'b'})
        strivel::DeleteFileByPath(m_CurSettingsFolder / (std::string(prefix) + letter + channel));
}

void CUnit::DeleteChannelCurveFiles(uint8_t c) {
    DeleteCurveFilePair(strivel::kCurveLearnPrefix, std::to_string(c));
    DeleteCurveFilePair(strivel::kCurveRunPrefix, std::to_string(c));
}

// Byte 4 of channel 0's learn record decides for the whole unit; with no record, or a zero there,
// nothing is cleared or posted. The channel object is used unchecked, so callers test m_pChannel
// first.
void CUnit::ClearCountersOnLearning() {
    CChannelBase& b = *m_pChannel;
    if (!b.m_spConfigLearn[0] || b.m_spConfigLearn[0]->GetByte(4) == 0) return;
    // In mode 1 the counts held here stay as they are, but the clear message below still goes out.
    if (m_nHPXMode != 1)
        for (auto& rec : b.m_ChannelRec) rec.goodCount = rec.badCount = 0;
    PostMode(MODE_CLEAR_COUNTERS, kCountersOfAll);
}

// Takes one channel, or -1 from RelearnAll. The analyzer is reset before the owned buffers are
// released, so they still exist while it resets. Once the flag is 0, further calls return at once.
// Needs m_pChannel set.
void CUnit::ResetCustomerRegions(int channel) {
    CChannelBase& b = *m_pChannel;
    if (!m_pNorvaneAnalyzer || !b.m_bCustomerRegions) return;
    m_pNorvaneAnalyzer->ResetChannel(channel);
    b.m_bCustomerRegions = 0;
    b.m_vecOwnedBuffers.clear();
}

// Relearns one channel, except in unit mode 10, where the curves and files of all channels go
// whichever valid channel was named. Gain and reference counts are left alone, unlike in
// RelearnAll.
void CUnit::RelearnChannel(uint8_t c) {
    if (!m_pChannel || !CChannelBase::IsChannel(c)) {
        platform::DebugTrace("RelearnChannel of channel " + std::to_string(c) + " refused");
        return;
    }
    CChannelBase& b = *m_pChannel;
    platform::DebugTrace("\nRelearn started");
    if (m_nUnitMode == 10 || b.m_bMultiReference) {
        // Every reference slot belongs to group 0 here.
        const uint8_t g = b.GroupOfChannel(c);
        if (CChannelBase::IsGroup(g)) b.m_bSeqLearning[g] = 1;
    } else if (m_nUnitMode != 1 && c < kGroups) {
        // Here the channel number doubles as the group index, hence the check against kGroups; a
        // higher channel skips this reset but still loses its curves and files below.
        SetLearnGroupState(c, 0);
        if (m_pAnalyzer[c]) m_pAnalyzer[c]->ResetChannel(c);
        if (m_pParser[c]) m_pParser[c]->ResetChannel(c);
    }
    if (m_nUnitMode == 1) ClearCountersOnLearning();
    ResetCustomerRegions(c);
    const int first = m_nUnitMode == 10 ? 0 : c;
    const int last = m_nUnitMode == 10 ? kChannels - 1 : c;
    for (int i = first; i <= last; ++i) {
        {
            // The locks cover only the in-memory curves and history. They are released before the
            // files are deleted, so cycle threads do not wait for the disk.
            const auto locks = LockAnalyzers();
            b.m_dqCdaHistory[i].clear();
            DropCurves(b, i);
        }
        DeleteChannelCurveFiles(uint8_t(i));
    }
}

// Works in a fixed order: gain and group state first, then the reference counts for the unit mode,
// and last the curves and files, because the deleting loop takes its bounds from the new counts.
void CUnit::RelearnAll() {
    if (!m_pChannel) return;
    CChannelBase& b = *m_pChannel;
    const auto device = b.m_spConfigDevice.load();
    platform::DebugTrace("\nRelearn started");
    // Group g's gain is item 20 + g, so group 1 uses item 21. The old value is kept in the group's
    // timer entry before it is overwritten; a second call for the same group does not replace it
    // with the learning gain.
    const auto enterLearningGain = [&](int g) {
        if (!device) return;
        const uint8_t item = uint8_t(20 + g);
        // A gain already raised for learning is no gain to return to.
        if (device->GetByte(item) != kLearningGain) m_LearnTimer[g].saved = device->GetByte(item);
        b.m_spConfigDevice.Amend([item](CObjConfigDevice& d) { d.SetByte(item, kLearningGain); });
    };
    enterLearningGain(0);
    if (m_pDevice) m_pDevice->OnLearnCycle();
    PostMode(MODE_CHANNEL_REARMED, kEveryChannelRearmed);

    const bool multi = b.m_bMultiReference != 0;
    if (m_nUnitMode == 10 || multi) {
        if (device && device->TestBits(60, 2)) {
            enterLearningGain(0);
            if (m_pDevice) m_pDevice->OnLearnCycle();
        }
        if (m_pParser[0]) m_pParser[0]->ResetChannel(-1);
        if (m_pAnalyzer[0]) m_pAnalyzer[0]->ResetChannel(-1);
    } else {
        // The count stored before this relearn decides the groups unless the unit mode fixes them;
        // the cap below keeps g inside the parser and analyzer arrays.
        int groups = uint8_t(b.m_nRefCount[0]);
        if (m_nUnitMode == 12 || m_nUnitMode == 20 || m_nUnitMode == 22) groups = 2;
        else if (m_nUnitMode == 1 || m_nUnitMode == 11 || m_nUnitMode == 21) groups = 1;
        groups = std::min(groups, int(kGroups));
        for (int g = 0; g < groups; ++g) {
            SetLearnGroupState(uint8_t(g), 0);
            if (m_nUnitMode < 3) enterLearningGain(g);
            if (m_pParser[g]) m_pParser[g]->ResetChannel(-1);
            if (m_pAnalyzer[g]) m_pAnalyzer[g]->ResetChannel(-1);
        }
        if (m_nUnitMode < 3 && m_pDevice) m_pDevice->OnLearnCycle();
    }
    b.m_nCurReference[0] = b.m_nCurReference[1] = 0;

    if (multi) {
        // Without a device record item 100 counts as 0, which gives one reference and keeps the
        // null pointer from being read. Otherwise item 110 gives the number, cut to kChannels.
        const uint8_t item100 = device ? device->GetByte(100) : 0;
        b.m_nRefCount[0] = item100 != 0 ? std::min<int32_t>(device->GetByte(110), kChannels) : 1;
        bool firing = false, home = false;
        for (int g = 0; g < kGroups; ++g) {
            firing = firing || b.m_FiringPulseInput[g].input >= 0;
            home = home || b.m_nHomeInput[g] != CChannelBase::kNoInput;
        }
        // The index starts at -1 only if some group has a firing input and some group a home
        // input; they need not be the same group.
        b.m_nCurReference[0] = firing && home ? -1 : 0;
    } else if (m_nUnitMode == 10 || m_nUnitMode == 20) {
        // Mode 20 sets up two groups, mode 10 only group 0. A group without a home input starts
        // with one reference at index 0; one with it starts with none, at index -1.
        for (int g = 0; g < (m_nUnitMode == 20 ? 2 : 1); ++g) {
            if (b.m_nHomeInput[g] == CChannelBase::kNoInput) {
                b.m_nRefCount[g] = 1;
                b.m_nCurReference[g] = 0;
            } else {
                b.m_nRefCount[g] = 0;
                b.m_nCurReference[g] = -1;
                b.m_nHomeReference[g] = -1;
            }
            b.m_bSeqLearning[g] = 1;
        }
        for (auto& run : b.m_spRunCurve) run.reset();
    } else if (m_nUnitMode == 11 || m_nUnitMode == 21) {
        b.m_nRefCount[0] = 1;
    } else if (m_nUnitMode == 12 || m_nUnitMode == 22) {
        b.m_nRefCount[0] = 2;
    } else {
        // The mode number itself becomes the count, so mode 2 gives two references; RefCountOf
        // limits it when it is read.
        b.m_nRefCount[0] = m_nUnitMode;
    }

    ResetCustomerRegions(-1);
    for (int g = 0; g < (m_nUnitMode == 20 ? 2 : 1); ++g) {
        // Group 1's curves start at channel 1. In mode 20 with one reference per group, group 0
        // clears channel 0 and group 1 clears channel 1.
        const int base = g == 1 ? 1 : 0;
        for (int s = 0; s < RefCountOf(b, g) && base + s < kChannels; ++s) {
            {
                const auto locks = LockAnalyzers();
                DropCurves(b, base + s);
            }
            DeleteChannelCurveFiles(uint8_t(base + s));
        }
    }
    ClearCountersOnLearning();
}

// The flags are raised only around the channel object's own handling and the save, and are down
// again before RelearnAll runs. Saving comes first, so this save is called before RelearnAll
// raises the gain.
void CUnit::OnRelearnAllCommand() {
    if (m_pDevice) m_pDevice->m_bRelearnAll = 1;
    m_bGroupSuspended[0] = m_bGroupSuspended[1] = 1;
    if (m_pChannel) m_pChannel->OnRelearnAll();
    SaveAllConfigs(kSaveAllButMachineIO, false);
    if (m_pDevice) m_pDevice->m_bRelearnAll = 0;
    m_bGroupSuspended[0] = m_bGroupSuspended[1] = 0;
    RelearnAll();
}

// Drops curves, collected learn curves and files but resets no analyzer, parser or count. The
// argument matters only in unit mode 2, where an invalid channel selects nothing; other modes go
// by the reference counts.
void CUnit::DeleteCurveFiles(uint8_t c) {
    if (!m_pChannel) return;
    CChannelBase& b = *m_pChannel;
    std::vector<int> channels;
    if (m_nUnitMode == 2) {
        // Every channel in use when all are asked for: one per group.
        if (c == kAllCurveFiles) channels = {0, 1};
        else if (CChannelBase::IsChannel(c)) channels = {c};
    } else if (m_nUnitMode == 20) {
        // Group 1 keeps its curves under channel 1, as the cycle thread saves them.
        for (int s = 0; s < RefCountOf(b, 0); ++s) channels.push_back(s);
        // Both groups' ranges can overlap, so duplicates are left out: counts 3 and 2 give
        // channels 0, 1, 2 from group 0 and nothing new from group 1, while counts 1 and 2 give 0,
        // then 1 and 2.
        for (int s = 0; s < RefCountOf(b, 1) && 1 + s < kChannels; ++s)
            if (std::find(channels.begin(), channels.end(), 1 + s) == channels.end()) channels.push_back(1 + s);
    } else {
        for (int s = 0; s < RefCountOf(b, 0); ++s) channels.push_back(s);
    }
    for (const int i : channels) {
        {
            // Taken afresh for each channel and released before its files are deleted, so cycle
            // threads can run between channels.
            const auto locks = LockAnalyzers();
            DropCurves(b, i);
            b._dqLearnCurves[i].clear();
        }
        DeleteChannelCurveFiles(uint8_t(i));
    }
}
