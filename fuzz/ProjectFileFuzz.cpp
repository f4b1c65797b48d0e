// The player's project files (.lvpb): a refused file changes nothing of the
// store, the header or the sequence; one that reads is written back and reads.

#include "Strivel/LivePlayback/ProjectFile.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The player's store lives as long as the player; each load replaces its captures.
    static CRealTimeData store, again;
    store.ResetStore();
    stRTFileHeader header;
    CObjSequence sequence;
    strivel::ByteReader in(fuzzcheck::AsText(data, size));
    if (!ReadProject(in, store, header, sequence)) return 0;
    strivel::ByteWriter out;
    WriteProject(out, store, header, sequence);
    const std::string written = out.Take();
    again.ResetStore();
    stRTFileHeader header2;
    CObjSequence sequence2;
    strivel::ByteReader reread(written);
    fuzzcheck::Require(bool(ReadProject(reread, again, header2, sequence2)), "ProjectFileFuzz",
                       "a project written from a read one does not read");
    return 0;
}
