// User files (.svu) from a drive or another unit: whatever deciphers to a
// record encodes back into bytes that decipher to the same record.

#include <cstring>

#include "Shared/Cipher/InstallationSecret.h"
#include "Shared/Users/UserFile.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzzcheck::AsText(data, size);
    // The first byte picks the key, so that both the built-in one and another are tried.
    static const std::string builtIn = UserFileKey();
    const std::string key = size > 0 && (data[0] & 1) ? std::string("another installation's key") : builtIn;
    stUserRecord record;
    std::string error;
    if (!DecodeUserFile(bytes, record, key, &error)) {
        fuzzcheck::Require(!error.empty(), "UserFileFuzz", "a refused user file gives no reason");
        return 0;
    }
    stUserRecord again;
    fuzzcheck::Require(DecodeUserFile(EncodeUserFile(record, key), again, key), "UserFileFuzz",
                       "an encoded record does not decode");
    fuzzcheck::Require(std::memcmp(&again, &record, sizeof record) == 0, "UserFileFuzz",
                       "a record does not survive its own file");
    return 0;
}
