// StrivelSfxPack <installer> <output> <folder>: a copy of the installer with
// every file under <folder> appended as its archive.

#include <cstdio>
#include <string>

#include "tools/SfxPack/SfxPack.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: StrivelSfxPack <installer> <output> <folder>\n");
        return 2;
    }
    std::string error;
    if (!sfxpack::WriteInstaller(argv[1], argv[2], sfxpack::EntriesOf(argv[3]), &error)) {
        std::fprintf(stderr, "StrivelSfxPack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
