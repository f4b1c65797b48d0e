// Run curves decoded and stored per second by the operator document, beside
// the logic's own rate of encoding the same run curves for the link. Both
// must be far above any press rate (a few strokes a second).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

constexpr int kPoints = 5000;  // a stroke sampled for five seconds at 1 kHz

CObjCurveVZK RunCurve(int number) {
    CObjCurveVZK c(0, 0);
    c.m_Block.marker1.value = uint32_t(number);
    c.m_Block.channelValue = uint32_t(number);
    c.m_Block.peak = 2000.0f;
    c.SetPartName("BENCH-PART");
    c.m_Points.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) c.m_Points.push_back(double((i * 37) % 2000));
    return c;
}

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "strivel-document-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// The logic's side: a run curve serialised as it goes onto the link.
void BM_LogicEncodesRunCurves(benchmark::State& state) {
    const CObjCurveVZK curve = RunCurve(1);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        curve.Serialize(out);
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_LogicEncodesRunCurves);

// The document's side: decoded by ChannelVZK's converter (loaded by name) and
// stored in the channel's lists with the records in force.
void BM_DocumentStoresRunCurves(benchmark::State& state) {
    App();
    CCommDoc::Options o;
    o.probes.serviceExists = [] { return false; };  // a viewer: no link, the dispatcher all the same
    o.probes.processNames = [] { return std::vector<std::string>{}; };
    o.probes.firewallSetup = [] { return false; };
    CCommDoc doc(o);
    if (!doc.OnNewDocument()) {
        state.SkipWithError("the curve converter or the command mapper is missing");
        return;
    }
    std::vector<CmdPtr> commands;
    for (int i = 0; i < 256; ++i) commands.push_back(MakeCommand(RunCurve(i + 1).Serialized()));
    size_t n = 0;
    for (auto _ : state) {
        // Every curve has new counters, so none is taken for a repeat.
        CmdPtr& cmd = commands[n % commands.size()];
        cmd->m_pData[9] = uint8_t(n >> 16);  // marker 2: data bytes 9 to 11, big-endian
        cmd->m_pData[10] = uint8_t(n >> 8);
        cmd->m_pData[11] = uint8_t(n);
        doc.OnReceive(cmd, 0, 0);
        ++n;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    if (doc.m_ChannelData.m_spDisplayed[0]->empty()) state.SkipWithError("no curve was stored");
}
BENCHMARK(BM_DocumentStoresRunCurves);

}  // namespace
