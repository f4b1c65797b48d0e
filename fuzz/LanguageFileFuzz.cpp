// Language files (UTF-16 or UTF-8 text, five tab-separated fields a line).

#include "Shared/Dialogs/LanguageTable.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    (void)DecodeTextFile(bytes);
    for (int caller : {0, 1, 5}) {
        CLanguageTable table;
        ParseLanguageFile(bytes, caller, table);
    }
    return 0;
}
