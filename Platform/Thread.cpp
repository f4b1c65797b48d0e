#include "Platform/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <pthread.h>

#include <exception>

#include "Platform/Trace.h"

namespace platform {

namespace {

constexpr size_t kThreadNameBytes = 15;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string ThreadNameOf(std::string_view name) {
    if (name.size() <= kThreadNameBytes) return std::string(name);
    size_t cut = kThreadNameBytes;
    while (cut > 0 && IsContinuationByte(name[cut])) --cut;
    return std::string(name.substr(0, cut));
}

Thread::~Thread() {
    if (m_thread.joinable()) Join();
}

Thread::Thread(Thread&& other) noexcept : m_thread(std::move(other.m_thread)) {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(other.m_stateGuard);
        state.swap(other.m_state);
    }
    SetState(std::move(state));
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (m_thread.joinable()) Join();
        m_thread = std::move(other.m_thread);
        std::shared_ptr<State> state;
        {
            std::lock_guard lock(other.m_stateGuard);
            state.swap(other.m_state);
        }
        SetState(std::move(state));
    }
    return *this;
}

std::shared_ptr<Thread::State> Thread::CurrentState() const {
    std::lock_guard lock(m_stateGuard);
    return m_state;
}

void Thread::SetState(std::shared_ptr<State> state) {
    {
        std::lock_guard lock(m_stateGuard);
        m_state.swap(state);
    }
    // The state dropped here (if any) is released outside the guard.
}

void Thread::Start(std::string name, std::function<void()> fn) {
    if (m_thread.joinable()) Join();
    auto state = std::make_shared<State>();
    m_thread = std::thread([state, name = ThreadNameOf(name), fn = std::move(fn)] {
        if (!name.empty()) ::pthread_setname_np(::pthread_self(), name.c_str());
        try {
            if (fn) fn();
        } catch (const std::exception& e) {
            DebugTrace("Platform: thread '" + name + "' ended by an exception: " + e.what());
        } catch (...) {
            DebugTrace("Platform: thread '" + name + "' ended by an exception");
        }
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->ended.notify_all();
    });
    // Published once the thread exists: on the owner thread Running() is true
    // as soon as Start returns.
    SetState(std::move(state));
}

bool Thread::JoinFor(std::chrono::milliseconds limit) {
    if (!m_thread.joinable()) return true;
    if (m_thread.get_id() == std::this_thread::get_id()) return false;
    const std::shared_ptr<State> state = CurrentState();
    if (state) {
        std::unique_lock lock(state->mutex);
        if (!state->ended.wait_for(lock, limit, [&] { return state->done; })) return false;
    }
    m_thread.join();  // fn has returned: only the last lines of the wrapper remain
    return true;
}

void Thread::Join() {
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // Its own owner went away on it: it cannot wait for itself.
        DebugTrace("Platform: a thread asked to join itself; detached");
        m_thread.detach();
        return;
    }
    m_thread.join();
}

bool Thread::Running() const {
    // Not m_thread: the owner may be assigning it meanwhile. The state alone
    // tells: none before the first start (or after a move away), done once fn
    // has returned, and it stays done after the join.
    const std::shared_ptr<State> state = CurrentState();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return !state->done;
}

void StopFlag::Request() {
    {
        std::lock_guard lock(m_mutex);
        m_requested.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

void StopFlag::Reset() {
    std::lock_guard lock(m_mutex);
    m_requested.store(false, std::memory_order_release);
}

bool StopFlag::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, limit, [&] { return Requested(); });
}

bool SetThreadLowestPriority() {
    // A thread's nice value is its own on Linux: PRIO_PROCESS with its thread id.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) == 0;
}

}  // namespace platform
