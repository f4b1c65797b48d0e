#pragma once

// A channel block, an analyzer wired to it and the outgoing queues, with the
// records the logic would give a channel; and synthetic crimp strokes.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerMethod.h"
#include "Shared/Contracts/ChannelBase.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"

namespace rig {

// One stroke in the device's units (scaled by 1000 in the analyzer): a rise
// and a fall around the peak, flat 0 before and after.
struct Stroke {
    int count = 800;
    double peak = 2.0;
    double centre = 400;    // index of the peak
    double rise = 80;       // width of the rising flank
    double fall = 60;       // width of the falling flank
    double noise = 0.003;   // +/- on every point, deterministic per seed
    uint32_t seed = 1;
};

inline std::vector<double> MakeStroke(const Stroke& s) {
    std::vector<double> v(size_t(s.count));
    uint32_t x = s.seed * 2654435761u + 12345u;
    for (int i = 0; i < s.count; ++i) {
        const double d = (i - s.centre) / (i < s.centre ? s.rise : s.fall);
        x = x * 1664525u + 1013904223u;
        const double r = (double(x >> 8) / double(1u << 24)) * 2.0 - 1.0;
        v[size_t(i)] = std::max(0.0, s.peak * std::exp(-d * d) + s.noise * r);
    }
    return v;
}

// The same stroke with its peak moved later by `by` points while its rise
// starts where it did (the 10 % crossing stays in place).
inline Stroke ShiftedPeak(Stroke s, double by) {
    const double reach = std::sqrt(std::log(10.0));  // 10 % of the peak lies this many widths out
    s.rise += by / reach;
    s.centre += by;
    return s;
}

inline std::vector<CmdPtr> Drain(CommandQueue& q) {
    std::vector<CmdPtr> out;
    CmdPtr cmd;
    while (q.try_dequeue(cmd)) out.push_back(cmd);
    return out;
}

inline std::shared_ptr<CObjCurveVZK> DecodeCurve(const CmdPtr& cmd) {
    const std::string bytes = cmd->Serialize();
    auto curve = std::make_shared<CObjCurveVZK>();
    if (!curve->ReadFrom(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) return nullptr;
    return curve;
}

// The last curve command of a list, or null.
inline std::shared_ptr<CObjCurveVZK> LastCurve(const std::vector<CmdPtr>& cmds, uint8_t code) {
    for (auto it = cmds.rbegin(); it != cmds.rend(); ++it)
        if ((*it)->Code() == code) return DecodeCurve(*it);
    return nullptr;
}

inline size_t CountCode(const std::vector<CmdPtr>& cmds, uint8_t code) {
    size_t n = 0;
    for (const auto& c : cmds) n += c->Code() == code;
    return n;
}

inline std::string MethodModulePath(const char* name) {
    return (platform::ProgramFolder() / (std::string(name) + ".so")).string();
}

// The analyzers built on CAnalyzerVZK's core share the rig.
template <class Analyzer>
class RigOf {
public:
    // unitMode is both the block's unit mode and the device settings' machine type.
    explicit RigOf(uint8_t unitMode, int channels = 1) {
        block.m_nBlockUnitMode = unitMode;
        block.m_nHardwareKind = 2;
        block.m_nGroups = uint8_t(channels);
        block.ResetState();
        device = std::make_shared<CObjConfigDevice>();
        device->SetByte(0, unitMode);
        block.m_spConfigDevice = device;
        for (int c = 0; c < channels; ++c) {
            block.m_spConfigTime[c] = std::make_shared<CObjConfigSCTime>(c);
            auto post = std::make_shared<CObjConfigPostAnalysis>(c, unitMode);
            post->Reset();
            block.m_spConfigPostAnalysis[c] = post;
            block.m_spConfigLearn[c] = std::make_shared<CObjConfigLearnRef>(c);
            block.m_dAtrTolerance[c] = 100.0;
        }
        block.m_mapMethodModules[2] = stMethodModule{0, "CDA", MethodModulePath("QM_CDA")};
        block.m_mapMethodModules[101] = stMethodModule{0, "Box", MethodModulePath("QM_Box")};
        analyzer.SetChannelBlock(&block);
        analyzer.m_pqOutA = &qA;
        analyzer.m_pqOutB = &qB;
        analyzer.m_pbRemoteConnected = &remote;
    }

    CObjConfigPostAnalysis& Post(int c = 0) { return *block.m_spConfigPostAnalysis[c].load(); }

    // Analyses a copy of the points; the prepared copy is kept in last.
    uint8_t Analyze(std::vector<double> points, int channel = 0, uint8_t group = 0) {
        last = std::move(points);
        int n = int(last.size());
        const uint8_t r = analyzer.AnalyzeCurve(group, last.data(), &n, channel, 0, 0);
        last.resize(size_t(n));
        return r;
    }

    // Learns the channel from good strokes; true when learning completed.
    bool LearnGood(int channel = 0, Stroke s = {}) {
        for (uint32_t k = 1; k <= 20; ++k) {
            s.seed = 100 + k;
            if (Analyze(MakeStroke(s), channel, uint8_t(channel)) == ANA_RESULT_LEARN_DONE) return true;
        }
        return false;
    }

    CChannelBase block;
    Analyzer analyzer;
    CommandQueue qA, qB;
    std::atomic<uint8_t> remote{0};
    std::shared_ptr<CObjConfigDevice> device;
    std::vector<double> last;
};

using Rig = RigOf<CAnalyzerVZK>;

// A method under the test's control: fixed results per region.
class FixedMethod : public CAnalyzerMethodBase {
public:
    int Evaluate(uint8_t* region, std::shared_ptr<CObjConfigPostAnalysis>, const double*, int*, int,
                 const double*, int*, double, int, int, uint32_t* positive, uint32_t* negative, int,
                 int) override {
        *positive = pos[*region];
        *negative = neg[*region];
        ++calls;
        return 0;
    }
    uint32_t pos[3] = {};
    uint32_t neg[3] = {};
    int calls = 0;
};

}  // namespace rig
