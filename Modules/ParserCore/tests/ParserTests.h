#pragma once

// Feeding one synthetic stream to a parser in batches cut at chosen places,
// the ways of cutting it that the parser tests go through, and a parser
// module loaded by name as the logic loads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Contracts/ParserBase.h"

namespace parsertest {

using Stream = std::vector<double>;
using Strokes = std::vector<std::vector<double>>;

// Batch ends: each a position in the stream where one batch ends and the next begins.
using Splits = std::vector<size_t>;

// add(values, count) → true with a stroke, which stroke() then gives. After the
// last batch, empty batches hand over any strokes still held back.
template <class Add, class Stroke>
Strokes FeedInBatches(const Stream& stream, const Splits& splits, Add add, Stroke stroke) {
    Strokes out;
    // Each batch is a copy that dies after its call: the parser must not keep it.
    auto feed = [&](size_t from, size_t to) {
        std::vector<double> batch(stream.begin() + std::ptrdiff_t(from), stream.begin() + std::ptrdiff_t(to));
        if (add(batch.data(), batch.size())) out.push_back(stroke());
        std::fill(batch.begin(), batch.end(), -12345.0);
    };
    size_t from = 0;
    for (size_t end : splits) {
        end = std::min(std::max(end, from), stream.size());
        feed(from, end);
        from = end;
    }
    feed(from, stream.size());
    for (size_t guard = 0; guard <= stream.size(); ++guard) {
        if (!add(nullptr, 0)) break;
        out.push_back(stroke());
    }
    return out;
}

// Every way of cutting a stream of n values that the tests try: whole, in two
// at every position, and in batches of 1 to 7 values.
inline std::vector<std::pair<std::string, Splits>> SplitWays(size_t n) {
    std::vector<std::pair<std::string, Splits>> ways;
    ways.push_back({"whole", {}});
    for (size_t at = 1; at < n; ++at) ways.push_back({"split at " + std::to_string(at), {at}});
    for (size_t size = 1; size <= 7; ++size) {
        Splits s;
        for (size_t at = size; at < n; at += size) s.push_back(at);
        ways.push_back({"batches of " + std::to_string(size), s});
    }
    return ways;
}

// The strokes a parser object gives for the stream fed in batches.
inline Strokes FeedParser(CParserBase& parser, const Stream& stream, const Splits& splits) {
    return FeedInBatches(
        stream, splits, [&](double* v, size_t n) { return parser.AddPoints(v, int(n)); },
        [&] { return std::vector<double>(parser.m_pPoints, parser.m_pPoints + parser.m_nCount); });
}

// One of the parser modules and its two factories. Parsers made from it must
// be gone before it is.
class ParserModule : public ::testing::Test {
protected:
    virtual const char* ModuleName() const = 0;

    void SetUp() override {
        m_module = platform::Module::Load(ModuleName());
        ASSERT_TRUE(m_module) << ModuleName();
        getParser = m_module->Function<GetParserFn>(kGetParser);
        getDefaultConfig = m_module->Function<GetParserDefaultConfigFn>(kGetParserDefaultConfig);
        ASSERT_TRUE(getParser);
        ASSERT_TRUE(getDefaultConfig);
    }

    std::unique_ptr<CParserBase> Parser(uint8_t unitMode = 1, int group = 0) {
        return std::unique_ptr<CParserBase>(getParser(unitMode, group));
    }

    std::unique_ptr<platform::Module> m_module;
    GetParserFn* getParser = nullptr;
    GetParserDefaultConfigFn* getDefaultConfig = nullptr;
};

}  // namespace parsertest
