// An update image's manifest, signature and key files: the paths a manifest
// lists stay inside the image; an image whose manifest was not signed by the
// unit's key is refused.

#include <filesystem>
#include <map>

#include "StrivelUpdate/UpdateImage.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzcheck::Scratch scratch("manifest");
    const std::string text(fuzzcheck::AsText(data, size));
    std::map<std::string, std::string> listed;
    std::string error;
    if (update::ParseManifest(text, &listed, &error)) {
        for (const auto& [path, digest] : listed) {
            fuzzcheck::Require(digest.size() == 64, "UpdateManifestFuzz", "a digest of another length");
            const std::filesystem::path p(path);
            fuzzcheck::Require(!p.is_absolute(), "UpdateManifestFuzz", "an absolute path in the image");
            for (const auto& part : p)
                fuzzcheck::Require(part != "..", "UpdateManifestFuzz", "a path that leaves the image");
        }
    } else {
        fuzzcheck::Require(!error.empty(), "UpdateManifestFuzz", "a refused manifest gives no reason");
    }

    uint8_t signature[64];
    (void)update::FromHex(text, signature, sizeof signature);

    // The same bytes as the manifest, the signature and the key of an image on a drive.
    const auto& root = scratch.Fresh();
    const auto image = root / "image";
    std::filesystem::create_directories(image);
    fuzzcheck::Scratch::Put(image / update::kManifestName, text);
    fuzzcheck::Scratch::Put(image / update::kSignatureName, text);
    fuzzcheck::Scratch::Put(root / update::kPublicKeyName, text);
    (void)update::LoadPublicKey(root / update::kPublicKeyName);
    const update::PublicKey key = update::PublicKeyOf(update::PrivateKey{1, 2, 3});
    fuzzcheck::Require(!update::VerifyUpdateImage(image, key, &error), "UpdateManifestFuzz",
                       "an image not signed by the key verifies");
    return 0;
}
