#pragma once

// The lock-free queue of commands between threads and modules.

#include <memory>

#include <concurrentqueue.h>

#include "Shared/Cmd/CmdBase.h"

using CommandQueue = moodycamel::ConcurrentQueue<std::shared_ptr<CCmdBase>>;
