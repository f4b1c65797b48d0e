// The link bound to the helper module by name, with the plant peer on TCP.

#include <gtest/gtest.h>

#include <fstream>

#include "Shared/Comm/PlantLink.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/Document/tests/FakeDocument.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"
#include "tools/PlantPeer/PlantPeer.h"

namespace {

using namespace std::chrono_literals;

// Builds one binary record: the given bytes in order, then zeros up to size. A size at or below
// the byte count changes nothing, so Rec({5}) is one byte and Rec({HPX_ERROR, 1}, 20) is two bytes
// and eighteen zeros.
std::string Rec(std::initializer_list<int> bytes, size_t size = 0) {
    std::string r;
    for (int b : bytes) r.push_back(char(b));
    if (r.size() < size) r.resize(size, '\0');
    return r;
}

class HPXPlant : public ::testing::Test {
protected:
    // Replaces the whole settings file. The stream is a temporary that closes at the end of the
    // statement, so the text is on disk before the link is built.
    void Configure(const std::string& lines) {
        std::ofstream(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary) << lines;
    }

    // Declared first and so destroyed last, after the peer and the document.
    testsupport::IsolatedFolders folders;
    PlantPeer peer;
    FakeDocument doc;
};

TEST_F(HPXPlant, PlantTalksToTheWorkerThroughTheHelper) {
    ASSERT_TRUE(peer.Start());
    // The port is known once the peer has started, so Start comes before the settings are written.
    Configure("HPXHost,127.0.0.1\r\nHPXPort," + std::to_string(peer.Port()) + "\r\n");
    doc.unit = std::make_shared<CObjConfigDevice>();
    doc.unit->SetString(1, "Press 7");
    CHPXLink link(doc);
    ASSERT_TRUE(link.Bind());
    ASSERT_TRUE(link.IsHPXLinkOn());
    ASSERT_TRUE(peer.WaitConnected(testsupport::kEventLimit));

    ASSERT_TRUE(peer.Send(Rec({HPX_CONNECTED})));
    EXPECT_EQ(peer.WaitForCode(HPX_UNIT_READY, testsupport::kEventLimit), Rec({HPX_UNIT_READY}, 20));

    // A frame that lies about its length, then an unknown code and a version request.
    ASSERT_TRUE(peer.SendRaw(Rec({0x02, 0x7F, 0xFF, 0xFF, 0xFF, 0x05})));
    // These two go out straight after the broken frame, so their answers also show that the plant
    // is still served after it.
    ASSERT_TRUE(peer.Send(Rec({5})));
    ASSERT_TRUE(peer.Send(Rec({HPX_VERSION})));
    EXPECT_EQ(peer.WaitForCode(HPX_ERROR, testsupport::kEventLimit), Rec({HPX_ERROR, 1}, 20));
    EXPECT_EQ(peer.WaitForCode(HPX_VERSION, testsupport::kEventLimit), Rec({3, 7}) + "Press 7" + Rec({5, 7}) + "1.0.0.1");

    // The document's own records reach the plant too.
    link.QueueHPXStatus(HPX_PROMPT_SHOWN);
    EXPECT_TRUE(peer.WaitForCode(HPX_PROMPT_SHOWN, testsupport::kEventLimit));

    link.Close();
    EXPECT_FALSE(link.IsHPXLinkOn());
}

TEST_F(HPXPlant, WithoutAPlantConnectionTheLinkStaysOff) {
    Configure("HPXEnabled,1\r\n");
    CHPXLink link(doc);
    EXPECT_TRUE(link.Bind());
    EXPECT_FALSE(link.IsHPXLinkOn());
    // With the link off the record is dropped, not kept for a later connection, so the queue stays
    // empty.
    link.QueueHPXStatus(HPX_PROMPT_SHOWN);
    std::string r;
    EXPECT_FALSE(link.Out().try_dequeue(r));
}

}  // namespace
