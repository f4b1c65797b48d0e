#pragma once

// An analyzer module loaded by name, as the logic binds it, with its two
// exports; wiring one of its analyzers to a channel block and queues, and
// releasing the block's curves the module made before it is unloaded.

#include <memory>

#include "Platform/Module.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"

namespace testsupport {

struct AnalyzerModule {
    explicit AnalyzerModule(const char* name) : module(platform::Module::Load(name)) {
        if (!module) return;
        getAnalyzer = module->Function<GetAnalyzerFn>(kGetAnalyzer);
        getDefault = module->Function<GetAnalyzerDefaultConfigFn>(kGetAnalyzerDefaultConfig);
    }

    std::unique_ptr<platform::Module> module;
    GetAnalyzerFn* getAnalyzer = nullptr;
    GetAnalyzerDefaultConfigFn* getDefault = nullptr;
};

inline void WireAnalyzer(CAnalyzerBase& analyzer, CChannelBase& block, CommandQueue& qA, CommandQueue& qB) {
    analyzer.SetChannelBlock(&block);
    analyzer.m_pqOutA = &qA;
    analyzer.m_pqOutB = &qB;
}

// The curves of `block` that the module's analyzer made; they must go before
// the module is unloaded.
inline void ReleaseModuleCurves(CChannelBase& block) {
    for (auto& c : block.m_spLearnCurve) c.reset();
    for (auto& c : block.m_spBaseReference) c.reset();
    for (auto& c : block.m_spRunCurve) c.reset();
    for (auto& c : block.m_spGainCurve) c.reset();
}

}  // namespace testsupport
