// A log set as the viewer reads it from a drive or a folder of its own: the
// index, the comment file and one data file (the input's three pieces). The
// viewer opens the set and walks its curves and comments.

#include "Strivel/SVLogViewerLocal/LogViewLocal.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzcheck::Scratch scratch("logviewer");
    const auto pieces = fuzzcheck::Pieces(fuzzcheck::AsText(data, size), 3);
    const auto& root = scratch.Fresh();
    const auto folder = root / "drive";
    std::filesystem::create_directories(folder);
    fuzzcheck::Scratch::Put(folder / "Line1.set", pieces[0]);
    fuzzcheck::Scratch::Put(folder / "Line1.lgc", pieces[1]);
    fuzzcheck::Scratch::Put(folder / "Line1_001.dat", pieces[2]);

    CLogViewLocal::Options options;
    options.dataFolder = root / "data";
    options.documentsFolder = [root] { return root / "documents"; };
    options.now = [] { return int64_t(1'700'000'000); };
    CLogViewLocal viewer(options);
    std::string server;
    int32_t format = 0;
    if (viewer.OpenLogSet("Line1.set", folder.string() + "/", &server, &format) <= 0) return 0;
    for (uint8_t channel = 0; channel < 3; ++channel) {
        for (int i = 0; i < 4 && viewer.NextRecord(channel); ++i) {}
        int index = 0;
        (void)viewer.PrevRecord(channel, &index);
        int before = 0, offset = 0;
        (void)viewer.GotoRecord(channel, 1, &before, &offset);
        (void)viewer.GetRecordAt(channel, 2, &before, &offset);
    }
    int channel = 0, curve = 0;
    (void)viewer.FindComment(&channel, &curve);
    (void)viewer.GetComment(&channel, &curve);
    (void)viewer.GetChannelCount();
    viewer.CloseLogSet();
    return 0;
}
