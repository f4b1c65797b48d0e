// The plant quality-system link: the bytes the plant sends the helper are cut
// into records, and each record is handled by the document's link as the
// worker would. A record cut from a frame is the record that was framed.

#include "Shared/Comm/PlantLink.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/Document/tests/FakeDocument.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeDocument* document = [] {
        auto* d = new FakeDocument;
        d->unit = std::make_shared<CObjConfigDevice>();
        for (int c = 0; c < 20; ++c) {
            d->display[size_t(c)] = MakeDisplay(c);
            d->post[size_t(c)] = std::make_shared<CObjConfigPostAnalysis>(c);
            d->inUse[c] = c < 2;
        }
        return d;
    }();
    static CHPXLink* link = [] {
        auto* l = new CHPXLink(*document);
        l->m_LogFolder = std::filesystem::temp_directory_path() / "strivel-fuzz-hpx";
        l->StartWithoutHelper();
        return l;
    }();
    const std::string_view bytes = fuzzcheck::AsText(data, size);

    plant::FrameCutter cutter;
    // In two deliveries, as a socket may cut them.
    const size_t half = size / 2;
    cutter.Append(bytes.substr(0, half));
    cutter.Append(bytes.substr(half));
    std::string record;
    for (int i = 0; i < 64; ++i) {
        const auto result = cutter.Next(record);
        if (result == plant::FrameCutter::Result::NeedMore) break;
        if (result == plant::FrameCutter::Result::Record) link->HandleRecord(record);
    }
    link->HandleRecord(std::string(bytes));

    if (size > 0) {
        plant::FrameCutter again;
        again.Append(plant::Encode(bytes));
        std::string back;
        fuzzcheck::Require(again.Next(back) == plant::FrameCutter::Result::Record && back == bytes, "HPXLinkFuzz",
                           "a framed record does not cut back to itself");
    }

    // What the link answered is the helper's to send; here it goes.
    std::string answer;
    while (link->Out().try_dequeue(answer)) {}
    {
        std::lock_guard lock(document->mutex);
        document->records.clear();
        document->generics.clear();
        document->commands.clear();
        document->frames.clear();
        document->messages.clear();
    }
    document->resets.clear();
    return 0;
}
