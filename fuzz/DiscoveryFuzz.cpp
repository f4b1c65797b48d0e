// Discovery datagrams as a station sends them: whatever arrives is one of the
// known requests or none, decided by its first three bytes alone.

#include <span>
#include <vector>

#include "StrivelLogic/StrivelServer/Discovery.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const discovery::Request request = discovery::ClassifyRequest(std::span<const uint8_t>(data, size));
    if (size >= 3) {
        std::vector<uint8_t> head(data, data + 3);
        head.push_back(0xEE);
        fuzzcheck::Require(discovery::ClassifyRequest(head) == request, "DiscoveryFuzz",
                           "bytes behind the first three change the request");
    } else {
        fuzzcheck::Require(request == discovery::Request::None, "DiscoveryFuzz", "a short datagram is a request");
    }
    return 0;
}
