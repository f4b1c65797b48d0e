/*
 * Turns the sigma tables into a byte stream and back, and keeps that stream in the settings folder
 * under one of two names. Saving encodes everything first and hands it to one atomic write;
 * loading picks a file by its modification time and decodes it into the caller's tables. The
 * decoder reads the fields in exactly the order the encoder writes them, so the two must change
 * together.
 */
#include "StrivelLogic/StrivelServer/Storage/SigmaFile.h"

#include <algorithm>
#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"

namespace fs = std::filesystem;

namespace strivel::storage {

namespace {

fs::path SigmaPath(const fs::path& curSettings, char letter) {
    return curSettings / (std::string("SV8Sigma.") + letter + "sv");
}

}  // namespace

std::string EncodeSigma(const SigmaTables& sigma) {
    ByteWriter out;
    for (const auto& values : sigma.values) {
        // With 300 values the count is 255 and the loop starts at index 45, so the count byte
        // cannot wrap and disagree with the doubles that follow.
        const size_t count = std::min(values.size(), kSigmaMaxValues);
        out.U8(uint8_t(count));
        for (auto it = values.end() - std::ptrdiff_t(count); it != values.end(); ++it) out.F64LE(*it);
    }
    for (double d : sigma.stdDev) out.F64LE(d);
    for (double d : sigma.mean) out.F64LE(d);
    return out.Take();
}

void DecodeSigma(std::string_view stream, SigmaTables& sigma) {
    ByteReader in(stream);
    for (auto& values : sigma.values) {
        const auto count = in.U8();
        // A stream that ends early stops the decoding here, but values already appended stay in
        // their sequences.
        if (!count) return;
        for (uint8_t i = 0; i < *count; ++i) {
            const auto value = in.F64LE();
            if (!value) return;
            values.push_back(*value);
        }
    }
    for (auto* table : {&sigma.stdDev, &sigma.mean}) {
        for (double& d : *table) {
            const auto value = in.F64LE();
            if (!value) return;
            d = *value;
        }
    }
}

bool SaveSigma(const fs::path& curSettings, char letter, const SigmaTables& sigma) {
    std::error_code ec;
    if (platform::WriteFileAtomic(SigmaPath(curSettings, letter), EncodeSigma(sigma), &ec)) return true;
    platform::DebugTrace("Storage: cannot write the sigma file: " + ec.message());
    return false;
}

void LoadSigma(const fs::path& curSettings, SigmaTables& sigma) {
    const fs::path d = SigmaPath(curSettings, 'd'), e = SigmaPath(curSettings, 'e');
    std::error_code ed, ee;
    const auto td = fs::last_write_time(d, ed);
    const auto te = fs::last_write_time(e, ee);
    fs::path chosen;
    // Times are compared only when both could be read. If neither could, the tables stay
    // untouched.
    if (!ed && !ee) chosen = te > td ? e : d;
    else if (!ed) chosen = d;
    else if (!ee) chosen = e;
    else return;
    std::string stream;
    if (platform::ReadWholeFile(chosen, stream)) DecodeSigma(stream, sigma);
}

}  // namespace strivel::storage
