#pragma once

// The plant quality-system helper module (HPXHelper.so): it carries records,
// byte strings whose first byte is the record code, between the operator
// program and the plant's quality system. The program owns two queues and
// hands them over once; from then on the helper pops the out-queue (records to
// the plant) and pushes every record the plant sends onto the in-queue.
//
// Exports: Start and SetQueue (required), Stop (optional). After Stop has
// returned the helper touches neither queue again. The program destroys both
// queues before it unloads the module: what the helper pushed made producer
// objects of the module's own code inside the in-queue.

#include <string>

#include "concurrentqueue.h"

using HPXQueue = moodycamel::ConcurrentQueue<std::string>;

using HPXStartFn = void();
using HPXSetQueueFn = void(HPXQueue* out, HPXQueue* in);
using HPXStopFn = void();

inline constexpr const char* kHPXHelperModule = "HPXHelper";
inline constexpr const char* kHPXStart = "Start";
inline constexpr const char* kHPXSetQueue = "SetQueue";
inline constexpr const char* kHPXStop = "Stop";
