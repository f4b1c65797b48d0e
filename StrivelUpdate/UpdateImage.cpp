/*
 * Makes and checks signed update images, and loads the public key they are checked with. Signing
 * walks the image folder, writes one digest line per file into a manifest and signs that text.
 * Checking verifies the signature over the manifest's exact bytes first, then parses the lines
 * into a map of digest by path, and only then hashes files and compares them with the map. Signing
 * and the check of a whole image share one folder walk, so they agree on which files count.
 */
#include "StrivelUpdate/UpdateImage.h"

#include <nettle/eddsa.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/FileTrust.h"

#ifndef STRIVEL_UPDATE_KEY_FILE
#define STRIVEL_UPDATE_KEY_FILE "/etc/strivel/UpdatePublicKey"
#endif

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kManifestLimit = 4 * 1024 * 1024;

// The manifest and signature exist only after hashing, and the error file is written later, so
// none can be listed. The whole relative path is compared: a Manifest.txt in a subfolder is an
// ordinary file.
bool IsControlFile(const std::string& relative) {
    return relative == kManifestName || relative == kSignatureName || relative == kUpdateErrorName;
}

bool Sha256OfFile(const fs::path& path, std::string* hex) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    sha256_ctx ctx;
    sha256_init(&ctx);
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read normally comes up short and sets the stream's fail state, yet its bytes
        // still count: a file of 70000 bytes arrives as 65536 and then 4464.
        const std::streamsize n = in.gcount();
        if (n > 0) sha256_update(&ctx, size_t(n), reinterpret_cast<const uint8_t*>(buffer));
    }
    // End of file also ends the loop, so only badbit tells a read error from a complete file.
    if (in.bad()) return false;
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
    *hex = ToHex(digest, SHA256_DIGEST_SIZE);
    return true;
}

// Every file of the image by its relative "/" path; false when the image
// holds a symbolic link or something that is neither file nor folder.
bool ListImage(const fs::path& image, std::vector<std::string>* files, std::string* error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(image, fs::directory_options::none, ec), end;
    if (ec) {
        *error = "the image cannot be read: " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            *error = "the image cannot be read: " + ec.message();
            return false;
        }
        // The status of the entry itself, so a link is not taken for its target. An entry whose
        // status cannot be read is neither folder nor regular file and is refused below.
        const fs::file_status st = it->symlink_status(ec);
        const std::string relative = fs::relative(it->path(), image).generic_string();
        if (fs::is_symlink(st)) {
            *error = "the image holds a link: " + relative;
            return false;
        }
        if (fs::is_directory(st)) continue;
        if (!fs::is_regular_file(st)) {
            *error = "the image holds a special file: " + relative;
            return false;
        }
        if (!IsControlFile(relative)) files->push_back(relative);
    }
    // Folder order depends on the file system; sorting gives the same image the same manifest
    // text.
    std::sort(files->begin(), files->end());
    return true;
}

// Accepts only relative paths with plain parts: "bin/host" passes, while "/bin", "a//b" and
// "a/../b" do not.
bool SafeRelative(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    // getline yields no empty part after a final slash, so "a/" passes the loop and has to be
    // caught here.
    return path.back() != '/';
}

}  // namespace

std::string ToHex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// After trailing line ends are stripped, 32 bytes need exactly 64 digits. On a bad digit the bytes
// before it have already been written, so the output counts only when the result is true.
bool FromHex(std::string text, uint8_t* bytes, size_t count) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() != count * 2) return false;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < count; ++i) {
        const int hi = value(text[2 * i]), lo = value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

std::optional<PublicKey> LoadPublicKey(const fs::path& file) {
    std::string text;
    if (!platform::ReadWholeFile(file, text, 1024)) return std::nullopt;
    PublicKey key{};
    if (!FromHex(text, key.data(), key.size())) return std::nullopt;
    return key;
}

fs::path InstalledKeyFile(const fs::path& root) {
    // Joining an absolute path would discard the root, so the leading slash is dropped first: root
    // "/mnt/unit" gives "/mnt/unit/etc/strivel/UpdatePublicKey" with the default setting.
    return root / fs::path(STRIVEL_UPDATE_KEY_FILE).relative_path();
}

std::optional<PublicKey> LoadTrustedKey(const fs::path& file, std::string* why) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) {
        *why = "this unit holds no update key (" + file.string() + ")";
        return std::nullopt;
    }
    std::string unsafe;
    if (!platform::OnlyOwnerCanChange(file, &unsafe)) {
        *why = "the update key is not root's alone: " + unsafe;
        return std::nullopt;
    }
    auto key = LoadPublicKey(file);
    if (!key) *why = "the update key " + file.string() + " cannot be read or is not a key";
    return key;
}

PublicKey PublicKeyOf(const PrivateKey& key) {
    PublicKey pub{};
    ed25519_sha512_public_key(pub.data(), key.data());
    return pub;
}

// Returns an empty text both on failure and for an image with no files to list, so callers have to
// take empty as an error.
std::string MakeManifest(const fs::path& image) {
    std::vector<std::string> files;
    std::string error;
    if (!ListImage(image, &files, &error)) return {};
    std::string manifest;
    for (const auto& f : files) {
        std::string digest;
        if (!Sha256OfFile(image / f, &digest)) return {};
        manifest += digest + "  " + f + "\n";
    }
    return manifest;
}

bool SignUpdateImage(const fs::path& image, const PrivateKey& key, std::string* error) {
    const std::string manifest = MakeManifest(image);
    if (manifest.empty()) {
        *error = "nothing to sign in " + image.string();
        return false;
    }
    const PublicKey pub = PublicKeyOf(key);
    uint8_t signature[ED25519_SIGNATURE_SIZE];
    ed25519_sha512_sign(pub.data(), key.data(), manifest.size(), reinterpret_cast<const uint8_t*>(manifest.data()),
                        signature);
    // The signature goes in last. An older signature beside a new, different manifest does not
    // verify, so stopping between the two writes leaves an image that is refused.
    if (!platform::WriteFileAtomic(image / kManifestName, manifest) ||
        !platform::WriteFileAtomic(image / kSignatureName, ToHex(signature, sizeof signature) + "\n")) {
        *error = "cannot write the manifest into " + image.string();
        return false;
    }
    return true;
}

namespace {

// The signed manifest's entries by path; false when the signature or a line does not hold.
bool ReadSignedManifest(const fs::path& image, const PublicKey& key, std::map<std::string, std::string>* listed,
                        std::string* error) {
    std::string manifest, signatureText;
    if (!platform::ReadWholeFile(image / kManifestName, manifest, kManifestLimit)) {
        *error = "the image has no manifest";
        return false;
    }
    uint8_t signature[ED25519_SIGNATURE_SIZE];
    if (!platform::ReadWholeFile(image / kSignatureName, signatureText, 1024) ||
        !FromHex(signatureText, signature, sizeof signature)) {
        *error = "the image has no signature";
        return false;
    }
    if (!ed25519_sha512_verify(key.data(), manifest.size(), reinterpret_cast<const uint8_t*>(manifest.data()),
                               signature)) {
        *error = "the image's signature does not match";
        return false;
    }
    return ParseManifest(manifest, listed, error);
}

}  // namespace

bool ParseManifest(const std::string& manifest, std::map<std::string, std::string>* listed, std::string* error) {
    std::istringstream lines(manifest);
    std::string line;
    while (std::getline(lines, line)) {
        // The shortest valid line has 67 characters: 64 of digest, two spaces and a path of one.
        if (line.size() < 67 || line.compare(64, 2, "  ") != 0) {
            *error = "the manifest has a malformed line";
            return false;
        }
        const std::string path = line.substr(66);
        // emplace reports false for a path already in the map, which refuses duplicates. Entries
        // read before a bad line stay in the map, so callers must not use it after a failure.
        if (!SafeRelative(path) || !listed->emplace(path, line.substr(0, 64)).second) {
            *error = "the manifest lists a path it may not: " + path;
            return false;
        }
    }
    return true;
}

bool VerifyImageFile(const fs::path& image, const std::string& relative, const PublicKey& key, std::string* error) {
    std::map<std::string, std::string> listed;
    if (!ReadSignedManifest(image, key, &listed, error)) return false;
    auto it = listed.find(relative);
    std::string digest;
    std::error_code ec;
    // The lookup comes first, so only a listed path, already checked by SafeRelative, is joined to
    // the image folder, and the iterator is not read when nothing was found.
    if (it == listed.end() || fs::is_symlink(fs::symlink_status(image / relative, ec)) ||
        !Sha256OfFile(image / relative, &digest) || digest != it->second) {
        *error = "the file is not part of the signed image: " + relative;
        return false;
    }
    return true;
}

bool VerifyUpdateImage(const fs::path& image, const PublicKey& key, std::string* error) {
    std::map<std::string, std::string> listed;
    if (!ReadSignedManifest(image, key, &listed, error)) return false;
    std::vector<std::string> files;
    if (!ListImage(image, &files, error)) return false;
    // The map serves as a checklist: each matching file is struck off. With a, b and c listed and
    // only a and b in the image, c remains and the check below fails.
    for (const auto& f : files) {
        auto it = listed.find(f);
        if (it == listed.end()) {
            *error = "the image holds a file the manifest does not list: " + f;
            return false;
        }
        std::string digest;
        if (!Sha256OfFile(image / f, &digest) || digest != it->second) {
            *error = "a file of the image does not match its digest: " + f;
            return false;
        }
        listed.erase(it);
    }
    if (!listed.empty()) {
        *error = "a file of the manifest is missing from the image: " + listed.begin()->first;
        return false;
    }
    return true;
}

}  // namespace update
