#pragma once

// What the test screen module records of its runs (TestScreenModule.cpp).

#include <cstdint>

class CDlgBase;
class CObjConfigContainer;

struct TestScreenSeen {
    int runs = 0;
    int deleted = 0;
    bool queue = false;
    uint8_t unitMode = 0, offline = 0, setting2 = 0, launch = 0;
    const CObjConfigContainer* container = nullptr;
    uint16_t unitRate = 0, unitChannelRate = 0;
    // The tools window's set-up mode banner.
    int tuneRuns = 0;
    uint8_t tuneKind = 0, tuneCycles = 0;
    int toolsDeleted = 0;
};

using TestScreenHook = void (*)(CDlgBase* screen);
using TestScreenStateFn = TestScreenSeen*();
using TestScreenSetHookFn = void(TestScreenHook);

inline constexpr const char* kTestScreenModule = "TestScreenModule";
