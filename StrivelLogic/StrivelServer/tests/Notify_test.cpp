// The unit's posting operations: queue A always, queue B only while a remote
// station listens, one object shared by both; and the unit's construction state.

#include <gtest/gtest.h>

#include <vector>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "tests/support/TestFolders.h"

namespace {

// Empties the queue as well as reading it, so a later check on the same queue sees just what was
// posted after this call.
std::vector<CmdPtr> Drain(CommandQueue& q) {
    std::vector<CmdPtr> out;
    CmdPtr cmd;
    while (q.try_dequeue(cmd)) out.push_back(cmd);
    return out;
}

TEST(Notify, FanOutToBothEndpoints) {
    CUnit unit;
    auto cmd = std::make_shared<CCmdMode>(150, 0);

    unit.PostToClients(cmd);
    EXPECT_EQ(Drain(unit.m_qOutA).size(), 1u);
    EXPECT_TRUE(Drain(unit.m_qOutB).empty()) << "no remote listener: A only";

    unit.m_bRemoteConnected = 1;
    // Queue A was drained above, so the single entry expected next can only come from this second
    // post.
    unit.PostToClients(cmd);
    auto a = Drain(unit.m_qOutA), b = Drain(unit.m_qOutB);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0], cmd);
    EXPECT_EQ(b[0], cmd) << "the same object in both queues";

    // A weak pointer watches the command without owning it. When the block below ends, the test's
    // own reference is gone, so the pointer expires only if neither a queue nor the unit kept one.
    std::weak_ptr<CCmdBase> dropped;
    {
        auto only = std::make_shared<CCmdBase>(CMD_GENERIC);
        dropped = only;
        unit.m_bRemoteConnected = 0;
        unit.PostToOne(only, true);
    }
    EXPECT_TRUE(Drain(unit.m_qOutB).empty());
    EXPECT_TRUE(dropped.expired()) << "a remote-only command without a listener is freed";
    // With false the command goes to queue A and needs no listener: m_bRemoteConnected is still 0
    // here.
    unit.PostToOne(cmd, false);
    EXPECT_EQ(Drain(unit.m_qOutA).size(), 1u);
}

TEST(Notify, ModeGenericAndRecordBytes) {
    CUnit unit;
    unit.m_bRemoteConnected = 1;
    unit.PostMode(150, 0);
    // 0x1FE does not fit in the one byte of the message: its low byte 0xFE (254) is expected
    // below.
    unit.PostMode(0x1FE, 3);  // the low byte goes out
    unit.PostGeneric(131, 7, -1);
    auto learn = std::make_shared<CObjConfigLearnRef>(2);
    // The expected bytes are taken before the post, because the record is changed afterwards.
    // PostRecord has to serialise at once; a queued reference to the live record would show 999.
    const std::string expectedLearn = learn->Serialized();
    unit.PostRecord(learn);
    learn->m_nMaxLearnVariation = 999;  // changed after the post: the clients keep the old bytes

    auto a = Drain(unit.m_qOutA), b = Drain(unit.m_qOutB);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    // Built from a character list because the last byte is zero: a plain string literal converted
    // to std::string would end before it.
    EXPECT_EQ(a[0]->Serialize(), (std::string{char(CMD_MODE), char(150), 0}));
    EXPECT_EQ(a[1]->Serialize(), (std::string{char(CMD_MODE), char(0xFE), 3}));
    EXPECT_EQ(a[2]->Serialize(), CObjCmdGeneric(131, 7, -1, 0, 0).Serialized());
    EXPECT_EQ(a[3]->Serialize(), expectedLearn);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i], b[i]) << i;
        EXPECT_TRUE(a[i]->m_bHasData) << i;
    }
    // A null record is ignored: nothing reaches queue A, which was emptied above.
    unit.PostRecord(nullptr);
    EXPECT_TRUE(Drain(unit.m_qOutA).empty());
}

TEST(Notify, ConstructionState) {
    CUnit unit;
    EXPECT_EQ(unit.m_nUnitMode, 1);
    EXPECT_EQ(unit.m_bStartupLoad, 1);
    EXPECT_EQ(unit.m_bNoRelearnPrompt, 1);
    EXPECT_EQ(unit.m_bClampAfterCurve, 1);
    for (int g = 0; g < CUnit::kGroups; ++g) {
        EXPECT_EQ(unit.m_nClampCountdown[g], -1);
        EXPECT_EQ(unit.m_LearnTimer[g].channel, g);
        EXPECT_EQ(unit.m_bGroupSuspended[g].load(), 0);
    }
    for (uint8_t on : unit.m_bChannelOn) EXPECT_EQ(on, 0);
    EXPECT_FALSE(unit.m_pChannel);
    EXPECT_FALSE(unit.m_pDevice);
}

TEST(Notify, DataFoldersAreMadeOneLevelDeep) {
    testsupport::TempFolder data("strivel-unit");
    CUnit unit;
    unit.m_CurSettingsFolder = data.Path() / "CurSettings";
    unit.m_DefaultSettingsFolder = data.Path() / "DefaultSettings";
    // The parent folder "missing" does not exist, so this folder would need two levels.
    // MakeDataFolders has to get past that without throwing and leave the path uncreated.
    unit.m_AutoLogFolder = data.Path() / "missing" / "StrivelAutoLogs";
    unit.MakeDataFolders();
    EXPECT_TRUE(std::filesystem::is_directory(unit.m_CurSettingsFolder));
    EXPECT_TRUE(std::filesystem::is_directory(unit.m_DefaultSettingsFolder));
    EXPECT_FALSE(std::filesystem::exists(unit.m_AutoLogFolder)) << "only one level is created";
}

}  // namespace
