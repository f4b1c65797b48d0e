/*
 * Moves the caller's reference into the queue; the push wakes its waiter.
 */
#include "Shared/Cmd/CommandQueue.h"

void EnqueueCommand(CommandQueue& queue, std::shared_ptr<CCmdBase> cmd) { queue.enqueue(std::move(cmd)); }
