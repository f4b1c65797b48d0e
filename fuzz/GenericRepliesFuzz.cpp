// The logic's generic replies as the operator program takes them apart: the
// name lists cut at their extensions and the capability study's method names.
// An input is a generic record as it arrives (code 55 first); its bytes are
// also taken as the text alone.

#include <map>
#include <string>

#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/GenericReplyText.h"
#include "fuzz/FuzzCheck.h"

namespace {

constexpr const char* kTarget = "GenericRepliesFuzz";

void TakeApart(const std::string& text) {
    for (const std::string extension : {".pp", ".fdz", ".io"}) {
        std::string joined;
        for (const std::string& name : genericreplies::SplitNames(text, extension)) {
            fuzzcheck::Require(name.find(extension) == std::string::npos, kTarget, "a name holds its extension");
            joined += name + extension;
        }
        fuzzcheck::Require(text.compare(0, joined.size(), joined) == 0, kTarget, "the names are not the list's text");
        fuzzcheck::Require(text.find(extension, joined.size()) == std::string::npos, kTarget,
                           "a name of the list was left out");
    }
    std::map<uint8_t, std::string> methods;
    genericreplies::AddMethodNames(text, methods);
    for (const auto& [number, name] : methods)
        fuzzcheck::Require(name.find(',') == std::string::npos, kTarget, "a method name holds the separator");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TakeApart(std::string(fuzzcheck::AsText(data, size)));
    // 55, index + 1, 0xFF, then the body.
    if (size < 3 || data[0] != 55) return 0;
    CObjCmdGeneric reply;
    if (reply.Deserialize(data + 3, uint32_t(size - 3))) TakeApart(reply.m_strText1);
    return 0;
}
