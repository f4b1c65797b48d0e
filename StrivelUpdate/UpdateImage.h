#pragma once

// Update images are code from outside: each carries a manifest of its files
// with their SHA-256 ("<hex digest>  <path>" lines, paths "/" separated and
// relative to the image), and an Ed25519 signature of the manifest made with
// the maker's key. The unit holds the public key and refuses an image that
// does not verify before anything is stopped or copied.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace update {

inline constexpr const char kManifestName[] = "Manifest.txt";
inline constexpr const char kSignatureName[] = "Manifest.sig";
inline constexpr const char kUpdateErrorName[] = "UpdateError.txt";
// The installation's public key: one line of 64 hex digits in a file of
// root's (set when the product is built, /etc/strivel/UpdatePublicKey unless
// told otherwise), never in the data folder the operators share.
inline constexpr const char kPublicKeyName[] = "UpdatePublicKey";

using PublicKey = std::array<uint8_t, 32>;
using PrivateKey = std::array<uint8_t, 32>;

std::string ToHex(const uint8_t* bytes, size_t count);
// Exactly `count` bytes of hex text (upper or lower case, one final line end allowed).
bool FromHex(std::string text, uint8_t* bytes, size_t count);

// The key from its file; nothing when the file is missing or malformed.
std::optional<PublicKey> LoadPublicKey(const std::filesystem::path& file);

// Where the unit's key lies below the root `root` of a system ("/" on a unit).
std::filesystem::path InstalledKeyFile(const std::filesystem::path& root = "/");

// The key the updater trusts: as LoadPublicKey, but refused, with `why`
// saying so, when anyone but root (or this process's own user) could
// change the file or the folders above it.
std::optional<PublicKey> LoadTrustedKey(const std::filesystem::path& file, std::string* why);

// True when the image's manifest is signed by `key`, lists every file of the
// image (the manifest, its signature and the error file aside) and every
// listed file has its digest. `error` says what failed.
bool VerifyUpdateImage(const std::filesystem::path& image, const PublicKey& key, std::string* error);

// True when the image's manifest is signed by `key` and lists the file
// `relative` ("/" separated) with its digest; the rest of the image is not
// looked at (the watchdog agent checks the update program it offers).
bool VerifyImageFile(const std::filesystem::path& image, const std::string& relative, const PublicKey& key,
                     std::string* error);

// A verified manifest's entries, digest by path, into `listed`; false (with
// `error`) at a malformed line, a path that would leave the image, or a path
// listed twice.
bool ParseManifest(const std::string& manifest, std::map<std::string, std::string>* listed, std::string* error);

// The making side, for the signing tool and the tests.
PublicKey PublicKeyOf(const PrivateKey& key);
std::string MakeManifest(const std::filesystem::path& image);
bool SignUpdateImage(const std::filesystem::path& image, const PrivateKey& key, std::string* error);

}  // namespace update
