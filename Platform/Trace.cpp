#include "Platform/Trace.h"

#include <unistd.h>

#include <string>

namespace platform {

void DebugTrace(std::string_view text) {
    // One write per text, so that lines of concurrent threads do not interleave.
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

}  // namespace platform
