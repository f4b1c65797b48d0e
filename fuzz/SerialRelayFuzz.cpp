// The serial relay: what the outside device sends on the port, in two
// deliveries, is cut into frames and each is handled as the document would.

#include "Strivel/Strivel/Document/SerialRelay.h"
#include "Strivel/Strivel/Document/tests/FakeDocument.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeDocument* document = [] {
        auto* d = new FakeDocument;
        d->unit = std::make_shared<CObjConfigDevice>();
        for (int c = 0; c < 20; ++c) d->display[size_t(c)] = MakeDisplay(c);
        return d;
    }();
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    // No port: the answers go nowhere, the requests reach the document.
    CSerialRelay relay(*document, [](std::unique_ptr<platform::Module>&) -> CLocalCommBase* { return nullptr; });
    const size_t half = size / 2;
    relay.OnSerialReceive(std::string(bytes.substr(0, half)));
    relay.OnSerialReceive(std::string(bytes.substr(half)));
    for (int c = 0; c < 20; ++c) {
        const auto& display = document->display[size_t(c)];
        fuzzcheck::Require(display->m_nOptionA < 3, "SerialRelayFuzz", "a force unit the display cannot show");
    }
    {
        std::lock_guard lock(document->mutex);
        document->commands.clear();
        document->frames.clear();
        document->messages.clear();
    }
    document->resets.clear();
    return 0;
}
