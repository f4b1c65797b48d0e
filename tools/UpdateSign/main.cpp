// StrivelUpdateSign: keys and signatures of update images (for making test
// and real images; the private key never leaves the machine that signs).
//   StrivelUpdateSign keygen <private key file> <public key file>
//   StrivelUpdateSign sign <private key file> <image folder>
//   StrivelUpdateSign verify <public key file> <image folder>

#include <cstdio>
#include <fstream>
#include <string>

#include "Platform/AtomicFile.h"
#include "StrivelUpdate/UpdateImage.h"

namespace {

// Returns the exit code for wrong usage, so that main can print and leave in one statement. Failed
// operations exit with 1 instead.
int Usage() {
    std::fprintf(stderr,
                 "usage: StrivelUpdateSign keygen <private key file> <public key file>\n"
                 "       StrivelUpdateSign sign <private key file> <image folder>\n"
                 "       StrivelUpdateSign verify <public key file> <image folder>\n");
    return 2;
}

// A read that brings fewer bytes than the key needs sets the stream's fail state, so a partly
// filled key is reported as a failure.
bool RandomKey(update::PrivateKey* key) {
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(key->data()), std::streamsize(key->size()));
    return bool(random);
}

// The file holds the key as hexadecimal text, as keygen writes it, not as raw bytes. Both the
// reading and the conversion must succeed before the key may be used.
bool LoadPrivateKey(const char* file, update::PrivateKey* key) {
    std::string text;
    return platform::ReadWholeFile(file, text, 1024) && update::FromHex(text, key->data(), key->size());
}

}  // namespace

int main(int argc, char** argv) {
    // Each verb takes exactly two paths, so one check of the count serves all three.
    if (argc != 4) return Usage();
    const std::string verb = argv[1];
    std::string error;
    if (verb == "keygen") {
        update::PrivateKey key{};
        // The comma expression prints the message and then yields 1 as the exit code; the other
        // failures below use the same form.
        if (!RandomKey(&key)) return std::fprintf(stderr, "no random source\n"), 1;
        const update::PublicKey pub = update::PublicKeyOf(key);
        // The private key is written first, and if that fails the public key file is not
        // attempted.
        if (!platform::WriteFileAtomic(argv[2], update::ToHex(key.data(), key.size()) + "\n") ||
            !platform::WriteFileAtomic(argv[3], update::ToHex(pub.data(), pub.size()) + "\n"))
            return std::fprintf(stderr, "cannot write the key files\n"), 1;
        std::filesystem::permissions(argv[2], std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return 0;
    }
    if (verb == "sign") {
        update::PrivateKey key{};
        if (!LoadPrivateKey(argv[2], &key)) return std::fprintf(stderr, "cannot read the private key\n"), 1;
        if (!update::SignUpdateImage(argv[3], key, &error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        return 0;
    }
    if (verb == "verify") {
        const auto pub = update::LoadPublicKey(argv[2]);
        if (!pub) return std::fprintf(stderr, "cannot read the public key\n"), 1;
        // The success line and exit code 0 are reached only when the check succeeds, so a script
        // can rely on the exit code alone.
        if (!update::VerifyUpdateImage(argv[3], *pub, &error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        std::printf("image verified\n");
        return 0;
    }
    return Usage();
}
