#pragma once

// What every fuzz target shares: a failed expectation aborts with its text,
// so libFuzzer keeps the input and the replay test fails; a scratch folder for
// the decoders that read files.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzcheck {

inline void Require(bool ok, const char* target, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// An input that stands for several files: the pieces between the marker
// lines "\n@@\n" (missing pieces are empty).
inline std::vector<std::string_view> Pieces(std::string_view bytes, size_t count) {
    constexpr std::string_view kMarker = "\n@@\n";
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < count) {
        const size_t at = bytes.find(kMarker);
        if (at == std::string_view::npos) break;
        pieces.push_back(bytes.substr(0, at));
        bytes.remove_prefix(at + kMarker.size());
    }
    pieces.push_back(bytes);
    pieces.resize(count);
    return pieces;
}

// One folder per process under the temporary folder, emptied for each input.
class Scratch {
public:
    explicit Scratch(const char* tag) {
        m_root = std::filesystem::temp_directory_path() /
                 ("strivel-fuzz-" + std::string(tag) + "-" + std::to_string(::getpid()));
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    // An empty folder for the next input.
    const std::filesystem::path& Fresh() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        std::filesystem::create_directories(m_root);
        return m_root;
    }
    static void Put(const std::filesystem::path& path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }

private:
    std::filesystem::path m_root;
};

}  // namespace fuzzcheck
