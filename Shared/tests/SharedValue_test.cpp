// The shared numbers of the channel block: whole steps from several threads,
// and the fixed form of the records made of them.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Shared/Records/BlockCodec.h"
#include "Shared/SharedValue.h"

// Counters that several threads step (the analyzer counts while a reset comes
// from the command loop) must lose no step.
TEST(SharedValue, StepsFromSeveralThreadsAreAllCounted) {
    strivel::SharedValue<int32_t> count = 0;
    strivel::SharedValue<uint8_t> small = 0;
    constexpr int kThreads = 4, kSteps = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i) {
                ++count;
                count += 2;
                --count;
                ++small;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(count.load(), kThreads * kSteps * 2);
    EXPECT_EQ(small.load(), uint8_t(kThreads * kSteps)) << "a byte wraps as the byte it stands for";
}

TEST(SharedValue, PostfixStepsGiveTheValueBefore) {
    strivel::SharedValue<uint8_t> v = 0;
    EXPECT_EQ(v++, 0);
    EXPECT_EQ(v--, 1);
    EXPECT_EQ(v--, 0);
    EXPECT_EQ(v.load(), 255);
}

namespace {

struct Plain {
    uint8_t a = 0;
    int32_t b = 0;
    uint32_t c = 0;
    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) { io(s.a); io(s.b); io(s.c); }
};
struct Shared {
    strivel::SharedValue<uint8_t> a = 0;
    strivel::SharedValue<int32_t> b = 0;
    strivel::SharedValue<uint32_t> c = 0;
    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) { io(s.a); io(s.b); io(s.c); }
};

}  // namespace

// A record of shared values keeps its plain form: its size, and every field
// where the plain record had it.
TEST(SharedValue, ARecordOfSharedValuesKeepsItsFixedForm) {
    static_assert(strivel::BlockSize<Shared>() == strivel::BlockSize<Plain>());
    static_assert(sizeof(Shared) == sizeof(Plain));
    const Plain plain{0xA5, -2, 3000001};
    Shared shared;
    shared.a = 0xA5;
    shared.b = -2;
    shared.c = 3000001;
    EXPECT_EQ(strivel::EncodeBlock(shared), strivel::EncodeBlock(plain));

    Shared back;
    const std::string bytes = strivel::EncodeBlock(plain);
    strivel::ByteReader in(bytes);
    ASSERT_TRUE(strivel::ReadBlock(in, back));
    EXPECT_EQ(back.a, 0xA5);
    EXPECT_EQ(back.b, -2);
    EXPECT_EQ(back.c, 3000001u);
}
