#include "Platform/PollWake.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

PollWake::PollWake() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PollWake::~PollWake() {
    if (m_fd >= 0) ::close(m_fd);
}

void PollWake::Notify() {
    if (m_fd < 0) return;
    const uint64_t one = 1;
    // A full counter is still readable: the wake is there either way.
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void PollWake::Clear() {
    if (m_fd < 0) return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &count, sizeof count);
}

}  // namespace platform
