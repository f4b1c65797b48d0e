// The two analysis methods loaded by name, as the analyzer loads them, and
// what they compute for a region window.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Contracts/AnalyzerMethod.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"

namespace {

// Loads the CDA and Box modules by base name, takes the id, name, flags and method object from
// their exported functions, and checks the deviations the methods report for small hand-made
// curves. A case's curve, reference and peak travel in a Window, which Evaluate unpacks into the
// method's long argument list. The result is a pair, above and below the reference, in
// thousandths. The method's code lives in its module, so the method object must go before the
// module; the member order here and TearDown both see to that.
struct Loaded {
    std::unique_ptr<platform::Module> module;
    std::shared_ptr<CAnalyzerMethodBase> method;
    uint8_t id = 0, flags = 0;
    std::string name;
};

Loaded Load(const char* baseName) {
    Loaded l;
    l.module = platform::Module::Load(baseName);
    // On a failed load or a missing function the result goes back with a null method, which the
    // assertions in SetUp turn into a failure.
    if (!l.module) return l;
    auto* describe = l.module->Function<GetAnalyzerMethodNameFn>(kGetAnalyzerMethodName);
    auto* make = l.module->Function<GetAnalyzerMethodFn>(kGetAnalyzerMethod);
    if (!describe || !make) return l;
    describe(&l.id, &l.name, &l.flags);
    l.method.reset(make());
    return l;
}

struct Window {
    std::vector<double> curve;
    int negativeOffset = 0;
    std::vector<double> reference;
    double peak = 100;
    int count = -1;  // -1: the curve's size minus the offset
};

std::pair<uint32_t, uint32_t> Evaluate(CAnalyzerMethodBase& m, Window w, uint8_t region = 0,
                                       std::shared_ptr<CObjConfigPostAnalysis> post = nullptr) {
    // Subtracting a negative offset lengthens the count: two values at offset -2 give 4, so the
    // count also covers the positions before the curve begins.
    int count = w.count >= 0 ? w.count : int(w.curve.size()) - w.negativeOffset;
    int width = int(w.reference.size());
    // Neither value is an expected result, so a method that leaves its outputs unwritten fails the
    // comparison.
    uint32_t pos = 99999, neg = 99999;
    m.Evaluate(&region, post, w.curve.data(), &count, w.negativeOffset, w.reference.data(), &width, w.peak, 1, 0,
               &pos, &neg, 0, 0);
    return {pos, neg};
}

class AnalysisMethods : public ::testing::Test {
protected:
    void SetUp() override {
        m_cda = Load("QM_CDA");
        m_box = Load("QM_Box");
        ASSERT_TRUE(m_cda.method) << "QM_CDA.so beside the test";
        ASSERT_TRUE(m_box.method) << "QM_Box.so beside the test";
    }
    void TearDown() override {
        m_cda.method.reset();
        m_box.method.reset();
    }
    Loaded m_cda, m_box;
};

TEST_F(AnalysisMethods, NamesIdsAndUnitModes) {
    EXPECT_EQ(m_cda.id, 2);
    EXPECT_EQ(m_cda.name, "CDA");
    EXPECT_EQ(m_cda.flags, METHOD_FLAG_KRM | METHOD_FLAG_TDM);
    EXPECT_EQ(m_box.id, 101);
    EXPECT_EQ(m_box.name, "Box");
    EXPECT_EQ(m_box.flags, METHOD_FLAG_TDM);
}

// Differences are summed separately above and below, then divided by the reference's area, here
// 400. For 120, 120, 90, 90 that is 40/400 = 100 and 20/400 = 50. Positions without curve data
// count as zero force, so two missing values of 100 give 200/400 = 500. A reference without force
// is measured against peak times width instead: 10/(50 x 4) = 50.
TEST_F(AnalysisMethods, AreaDeviation) {
    struct Case {
        const char* name;
        Window w;
        uint32_t pos, neg;
    };
    const std::vector<double> ref = {100, 100, 100, 100};
    const Case cases[] = {
        {"the reference itself", {ref, 0, ref}, 0, 0},
        {"10 % above everywhere", {{110, 110, 110, 110}, 0, ref}, 100, 0},
        {"20 % below everywhere", {{80, 80, 80, 80}, 0, ref}, 0, 200},
        {"above in one half, below in the other: both parts count", {{120, 120, 90, 90}, 0, ref}, 100, 50},
        {"the window starts before the curve: no force there", {{100, 100}, -2, ref}, 0, 500},
        {"the curve ends inside the window", {{100, 100, 100}, 0, ref, 100, 2}, 0, 500},
        {"no curve data at all", {{}, 0, ref, 100, 0}, 0, 1000},
        {"a reference without force: shares of peak x width", {{10, 0, 0, 0}, 0, {0, 0, 0, 0}, 50}, 50, 0},
        {"no force and no peak", {{10, 0, 0, 0}, 0, {0, 0, 0, 0}, 0}, 0, 0},
        {"an empty window", {{10}, 0, {}}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto [pos, neg] = Evaluate(*m_cda.method, c.w);
        EXPECT_EQ(pos, c.pos) << c.name;
        EXPECT_EQ(neg, c.neg) << c.name;
    }
}

// The largest single difference counts here, as a share of the peak and not of the area: 55
// against 50 gives 5/100 = 50, and 78 against 80 gives 20. With the curve starting two positions
// late, the reference's 50 meets no force, hence 500.
TEST_F(AnalysisMethods, BoxDeviation) {
    auto post = std::make_shared<CObjConfigPostAnalysis>(0, 10);
    post->m_Block.peakLow[1] = 200;    // box from 20 %
    post->m_Block.peakHigh[1] = 900;   // to 90 % of the reference peak
    struct Case {
        const char* name;
        Window w;
        uint32_t pos, neg;
    };
    const std::vector<double> ref = {10, 50, 80, 95};  // only 50 and 80 lie inside the box
    const Case cases[] = {
        {"the reference itself", {ref, 0, ref}, 0, 0},
        {"the largest excursion inside the box", {{10, 55, 78, 95}, 0, ref}, 50, 20},
        {"outside the box nothing counts", {{60, 50, 80, 0}, 0, ref}, 0, 0},
        {"no curve before its start", {{80}, -2, ref}, 0, 500},
        {"no reference peak", {{10, 55, 78, 95}, 0, ref, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto [pos, neg] = Evaluate(*m_box.method, c.w, 1, post);
        EXPECT_EQ(pos, c.pos) << c.name;
        EXPECT_EQ(neg, c.neg) << c.name;
    }
    // Without its settings or outside the three regions the box judges nothing.
    EXPECT_EQ(Evaluate(*m_box.method, {{0, 0, 0, 0}, 0, ref}, 1, nullptr), std::make_pair(0u, 0u));
    // A curve of zeros lies 80 below the reference inside the box, which would read as 800 if it
    // were judged, so a pair of zeros shows that the box was skipped.
    EXPECT_EQ(Evaluate(*m_box.method, {{0, 0, 0, 0}, 0, ref}, 3, post), std::make_pair(0u, 0u));
}

// The check is that the calls return at all; the contents of pos and neg are not compared. The
// three calls leave out the curve, then the count, reference and width, then both outputs.
TEST_F(AnalysisMethods, NullArgumentsAreRefused) {
    uint8_t region = 0;
    int count = 4, width = 4;
    const double points[4] = {1, 2, 3, 4};
    uint32_t pos = 7, neg = 7;
    for (auto* m : {m_cda.method.get(), m_box.method.get()}) {
        m->Evaluate(&region, nullptr, nullptr, &count, 0, points, &width, 10, 1, 0, &pos, &neg, 0, 0);
        m->Evaluate(&region, nullptr, points, nullptr, 0, nullptr, nullptr, 10, 1, 0, &pos, &neg, 0, 0);
        m->Evaluate(&region, nullptr, points, &count, 0, points, &width, 10, 1, 0, nullptr, nullptr, 0, 0);
    }
    SUCCEED();
}

}  // namespace
