/*
 * Shuts a valid socket down both ways, leaving LastError() untouched.
 */
#include <sys/socket.h>

#include "Platform/Socket.h"

namespace platform {

void ShutdownBoth(const Socket& socket) {
    if (socket.Valid()) ::shutdown(socket.Fd(), SHUT_RDWR);
}

}  // namespace platform
