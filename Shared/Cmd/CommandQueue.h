#pragma once

// The lock-free queue of commands between threads and modules; its consumer
// may wait on it (WaitFor) instead of polling.

#include <memory>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/WakingQueue.h"

using CommandQueue = CWakingQueue<std::shared_ptr<CCmdBase>>;

// Pushes cmd onto queue. A module that pushes into a queue owned by another
// module pushes through here: the queue keeps a record per pushing thread
// whose code lies with the pusher, so records made by a module's own copy of
// the queue code would point into the module once it is unloaded.
STRIVEL_API void EnqueueCommand(CommandQueue& queue, std::shared_ptr<CCmdBase> cmd);
