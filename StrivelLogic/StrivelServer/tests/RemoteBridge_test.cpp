/*
 * Runs a unit's remote command loop on a thread of its own and plays the station at its other end:
 * commands go in through m_qInB, what the loop passes to the logic is read from m_qIn, and what it
 * sends to the station from m_qOutB. As the loop works beside the test, outcomes are waited for,
 * and numbered marker commands show that everything queued before them has been dealt with. Files
 * are sent by a further thread of the unit, so several tests also check that this one has ended.
 * The RemoteCommandRules tests need no thread and call the functions of namespace remote directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjDefault.h"
#include "StrivelLogic/StrivelServer/CommandOrigin.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/tests/NetTestUtil.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"

using nettest::Read;
using nettest::StationListen;
using nettest::StationRemote;
using nettest::WaitUntil;
using testsupport::Hex;

namespace {

constexpr size_t kPiece = remote::kPieceSize;

// The unit's remote bridge on its own thread, fed and read through its queues.
class Bridge : public ::testing::Test {
protected:
    // The folders and callbacks are set before the thread starts, since the loop may use them from
    // its first round on.
    void SetUp() override {
        unit.m_DataFolder = data.Path();
        unit.m_AutoLogFolder = data.Path() / "StrivelAutoLogs";
        unit.m_fnRemoteConnection = [this] { return connection.load(); };
        unit.m_fnRemoteStation = [] { return std::string("198.51.100.4:50123"); };
        m_thread = std::thread([this] { unit.ProcessRemoteQueue(); });
    }
    void TearDown() override {
        // As the logic's stop does: the flag, then the wake.
        unit.m_bStop = 1;
        // Waking before the flag is set could let the loop go back to waiting, and the join below
        // would then not return.
        unit.WakeLoops();
        m_thread.join();
    }

    // As endpoint B hands them on: marked with the station and its connection.
    void FromStation(CmdPtr cmd) { unit.m_qInB.enqueue(MarkFromRemote(*cmd, "198.51.100.4:50123", sending)); }
    // The list goes out as given, so the caller writes the bar after each name. The manual request
    // is served from StrivelLogs, the other one from StrivelAutoLogs.
    void AskForLogs(const std::string& list, bool manual = true) {
        FromStation(StationRemote(manual ? REMOTE_SEND_LOG_MANUAL : REMOTE_SEND_LOG, CCmdRemote::kFlagName, list));
    }
    std::filesystem::path Manual(const std::string& name) const { return data.Path() / "StrivelLogs" / name; }

    // Gives null when nothing arrives within the limit of WaitUntil; callers rely on that to end
    // or to fail.
    CmdPtr NextOutB() {
        CmdPtr cmd;
        WaitUntil([&] { return unit.m_qOutB.try_dequeue(cmd); });
        return cmd;
    }
    // The next command the bridge handed to the logic, skipping the state requests of REMOTE_LISTEN.
    CmdPtr NextForLogic() {
        CmdPtr cmd;
        // Every skipped request starts a new wait, so the time limit holds for each command and
        // not for the whole call.
        while (WaitUntil([&] { return unit.m_qIn.try_dequeue(cmd); }))
            if (cmd->Code() != CMD_STATE_REQUEST) return cmd;
        return nullptr;
    }
    // Everything of one file: START, the pieces, END.
    struct Received {
        std::string startName;
        // Stays -1 when no START came or it carried no value, which no expected count equals.
        int32_t count = -1;
        // Sizes in order of arrival, with the empty piece that can close a file counted as 0.
        std::vector<size_t> pieces;
        std::string bytes;
        std::string endName;
    };
    // Takes messages up to and including END. A time-out or any other sub code ends it too, and
    // then endName stays empty, so a check of endName also proves that the file was finished.
    Received ReceiveFile() {
        Received r;
        for (CmdPtr cmd = NextOutB(); cmd; cmd = NextOutB()) {
            const RemoteFields f = Read(cmd);
            if (f.subCode == REMOTE_LOG_START) {
                r.startName = f.name;
                r.count = f.value.value_or(-1);
            } else if (f.subCode == REMOTE_LOG_DATA) {
                r.pieces.push_back(f.data.size());
                r.bytes += f.data;
            } else {
                if (f.subCode == REMOTE_LOG_END) r.endName = f.name;
                break;
            }
        }
        return r;
    }
    // A mode command that the bridge passes to the logic once everything before it is done.
    void SendMarker(uint8_t value) { FromStation(MakeCommand(std::string{char(CMD_MODE), char(MODE_CHANNEL_READY), char(value)})); }
    // Takes the next command off the queue whether it matches or not. A command that should have
    // been held back therefore makes this fail, because it is found in the marker's place. The
    // payload leaves out the command code, so the marker's value is its byte 1.
    bool MarkerArrives(uint8_t value) {
        CmdPtr cmd = NextForLogic();
        return cmd && cmd->Code() == CMD_MODE && cmd->m_nLength == 2 && cmd->Payload()[1] == value;
    }

    // Declared before the unit so that it is destroyed after it: the folder is still there while
    // the unit goes down.
    testsupport::TempFolder data{"strivel-bridge"};
    CUnit unit;
    std::atomic<uint32_t> connection{1};  // endpoint B's client being served; 0: none
    // Kept apart from connection so that a test can go on queuing commands of a station that is no
    // longer served. Only the test's own thread uses it, so it needs no atomic.
    uint32_t sending = 1;                 // the connection the next commands come on

private:
    std::thread m_thread;
};

TEST_F(Bridge, StationCommandsReachTheLogicOnlyWhileItListens) {
    SendMarker(1);                                           // before REMOTE_LISTEN: dropped
    FromStation(StationListen(1));
    SendMarker(2);
    SendMarker(3);
    FromStation(StationRemote(REMOTE_LISTEN, 0));            // without its value: listening off
    SendMarker(4);
    FromStation(StationListen(1));
    SendMarker(5);

    CmdPtr cmd;
    // Read straight from the queue, because NextForLogic would skip the very state request that is
    // checked here.
    ASSERT_TRUE(WaitUntil([&] { return unit.m_qIn.try_dequeue(cmd); }));
    EXPECT_EQ(Hex(cmd->Serialize()), "65") << "listening asks the command loop for the state report";
    // Commands keep their order, so marker 1 or 4, had it been passed on, would turn up in place
    // of 2 or 5 and fail the check.
    for (uint8_t expected : {2, 3, 5}) EXPECT_TRUE(MarkerArrives(expected)) << int(expected);
    EXPECT_EQ(unit.m_bRemoteConnected, 1);
}

TEST_F(Bridge, RealTimeStartFromTheStationMarksTheRemoteRequest) {
    // The fixture makes no channel block, and the flag checked at the end lives in it. It is
    // created before the first command is queued, as the bridge's thread is already running.
    unit.m_pChannel = std::make_unique<CChannelBase>();
    FromStation(StationListen(1));
    FromStation(MakeCommand(std::string{char(CMD_MODE), char(MODE_REALTIME_START), 0}));
    CmdPtr cmd = NextForLogic();
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->Payload()[0], MODE_REALTIME_START);
    // Read without waiting, so the bridge has to set the flag before it hands the command over.
    EXPECT_EQ(unit.m_pChannel->m_bRemoteRealtime, 1);
}

TEST_F(Bridge, ForwardedCommandsAreMarkedWithTheStation) {
    FromStation(StationListen(1));
    SendMarker(9);
    CmdPtr cmd = NextForLogic();
    ASSERT_TRUE(cmd);
    // The mark that FromStation put on the command has to survive the way through the bridge,
    // since the logic tells a station's command from a local one by it.
    EXPECT_TRUE(IsFromRemote(*cmd));
    EXPECT_EQ(StationOf(*cmd), "198.51.100.4:50123");
}

TEST_F(Bridge, CommandsForTheLocalLinkOnlyAreNotForwarded) {
    FromStation(StationListen(1));
    FromStation(RecordCommand(CObjCmdGeneric(GEN_DRIVE_UNLOCK, std::string("passphrase"))));
    FromStation(RecordCommand(CObjCmdGeneric(GEN_RESTART_WINDOWS)));
    SendMarker(7);
    EXPECT_TRUE(MarkerArrives(7)) << "the refused commands must not come before the marker";
}

TEST(RemoteCommandRules, WhatOnlyTheLocalLinkMaySend) {
    const uint8_t name[5] = {'n', 'a', 'm', 'e', 0};
    // The two CObjDefault rows share their command code and differ in kind, so the kind decides.
    // The last row is a generic command with only two payload bytes, which must be judged without
    // failing and counts as not local-only.
    const struct {
        const char* what;
        CmdPtr cmd;
        bool localOnly;
    } cases[] = {
        {"restart", RecordCommand(CObjCmdGeneric(GEN_RESTART_WINDOWS)), true},
        {"factory reset", RecordCommand(CObjCmdGeneric(GEN_FACTORY_RESET)), true},
        {"result log to a named file", RecordCommand(CObjCmdGeneric(GEN_SAVE_CURVE_DATA, 1, 0)), true},
        {"drive list", RecordCommand(CObjCmdGeneric(GEN_DRIVE_LIST)), true},
        {"drive unlock", RecordCommand(CObjCmdGeneric(GEN_DRIVE_UNLOCK, std::string("key"))), true},
        {"defaults delete", RecordCommand(CObjDefault(0, 3, name, 5)), true},
        {"defaults save", RecordCommand(CObjDefault(0, CObjDefault::kKindSave, name, 5)), false},
        {"part load", RecordCommand(CObjCmdGeneric(GEN_PART_LOAD, std::string("part"))), false},
        {"echo request", std::make_shared<CCmdRequest>(256 + REQ_ECHO), false},
        {"short generic", MakeCommand(std::string{char(CMD_GENERIC), 1, char(0xFF)}), false},
    };
    for (const auto& c : cases) {
        // Built anew from the serialized bytes, so the rule is tried on a command as it would be
        // received and not on the typed object it was made from.
        const CmdPtr cmd = MakeCommand(c.cmd->Serialize());
        EXPECT_EQ(remote::IsLocalOnlyCommand(*cmd), c.localOnly) << c.what;
        // A name is given exactly for the commands that are refused; an empty one means the
        // command may pass.
        EXPECT_EQ(remote::LocalOnlyCommandName(*cmd).empty(), !c.localOnly) << c.what;
    }
    EXPECT_EQ(remote::LocalOnlyCommandName(*RecordCommand(CObjCmdGeneric(GEN_FACTORY_RESET))), "GEN_FACTORY_RESET (55/71)");
    EXPECT_EQ(remote::LocalOnlyCommandName(*RecordCommand(CObjDefault(0, 3, name, 5))), "CMD_DEFAULTS_SAVE (90) of kind 3");
}

TEST(RemoteCommandRules, NameListTakesOnlyNamesEndedByTheBar) {
    // Text after the last bar is dropped: "a.sez|b.sez" gives only a.sez, as a list cut short
    // could end in half a name. A bar with nothing before it still gives an empty name, so "||"
    // gives two; IsPlainLogSetName turns those down.
    const struct {
        const char* list;
        std::vector<std::string> names;
    } cases[] = {
        {"a.set|b.sez|", {"a.set", "b.sez"}},
        {"a.sez", {}},
        {"a.sez|b.sez", {"a.sez"}},
        {"", {}},
        {"||", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(remote::SplitNameList(c.list), c.names) << c.list;
}

TEST(RemoteCommandRules, OnlyPlainLogSetNamesAreAccepted) {
    // The ending counts in either case and only at the very end, with something before it. Both
    // kinds of slash and control characters are refused. The row with the zero byte gives its
    // length of 8, or the string would stop at "nul" and never test the zero.
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"2026-12-16.set", true}, {"Line 3 shift A.sez", true}, {"UPPER.SET", true},
        {"../secret.sez", false}, {"sub/a.set", false},        {"..\\a.sez", false},
        {"a.txt", false},         {".sez", false},             {"a.set.bak", false},
        {"tab\t.set", false},     {std::string("nul\0.sez", 8), false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(remote::IsPlainLogSetName(c.name), c.plain) << c.name;
}

TEST_F(Bridge, FileTravelsInPiecesOfTheGivenSize) {
    // A file of n bytes goes out as n / kPiece + 1 pieces, the last one always shorter than
    // kPiece. A size that is an exact multiple thus ends with an empty piece: 2 * kPiece gives two
    // full ones and a 0. An empty file is one empty piece.
    const struct {
        size_t size;
        int32_t count;
        std::vector<size_t> pieces;
    } cases[] = {
        {0, 1, {0}},
        {45200, 1, {45200}},
        {kPiece, 2, {kPiece, 0}},
        {2 * kPiece, 3, {kPiece, kPiece, 0}},
        {2 * kPiece + 45200, 3, {kPiece, kPiece, 45200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = nettest::Pattern(c.size);
        nettest::WriteFile(Manual("a.sez"), bytes);
        AskForLogs("a.sez|");
        const Received r = ReceiveFile();
        EXPECT_EQ(r.startName, "a.sez");
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.pieces, c.pieces);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both files in full.
        EXPECT_TRUE(r.bytes == bytes);
        EXPECT_EQ(r.endName, "a.sez");
    }
}

TEST_F(Bridge, FilesGoInTheOrderListedFromTheFolderAsked) {
    nettest::WriteFile(Manual("a.sez"), "manual a");
    nettest::WriteFile(Manual("b.sez"), "manual b");
    // The same name lies in both folders, so only the content tells which one was read.
    nettest::WriteFile(data.Path() / "StrivelAutoLogs" / "b.sez", "automatic b");
    AskForLogs("a.sez");  // no bar: nothing is sent
    AskForLogs("b.sez|a.sez|");
    AskForLogs("b.sez|", false);
    // The first file to arrive also shows that the list without a bar sent nothing. That b comes
    // before a shows the order is the list's and not the alphabet's.
    EXPECT_EQ(ReceiveFile().bytes, "manual b");
    EXPECT_EQ(ReceiveFile().bytes, "manual a");
    EXPECT_EQ(ReceiveFile().bytes, "automatic b");
}

TEST_F(Bridge, IndexIsPackedAndItsArchiveSentInItsPlace) {
    struct Call {
        bool deletePacked;
        std::filesystem::path path;
        std::string name;
        std::filesystem::path folder;
    };
    std::vector<Call> calls;
    // Plays the packer: it notes its arguments, writes the archive where the bridge will look for
    // it and reports success. It runs off the test's thread, so calls is read only after the
    // sender has ended.
    unit.m_fnCompressLogSet = [&](bool deletePacked, const std::filesystem::path& path, const std::string& name,
                                  const std::filesystem::path& folder) {
        calls.push_back({deletePacked, path, name, folder});
        nettest::WriteFile(folder / "x.sez", "packed x");
        return true;
    };
    nettest::WriteFile(Manual("x.set"), "index");
    AskForLogs("x.set|");
    const Received r = ReceiveFile();
    EXPECT_EQ(r.startName, "x.sez");
    EXPECT_EQ(r.bytes, "packed x");
    EXPECT_EQ(r.endName, "x.sez");
    // END can be taken from the queue while the sender is still finishing, so its end is awaited
    // before looking at calls and at the removed index.
    ASSERT_TRUE(WaitUntil([&] { return !unit.m_hLogSendThread.Running(); }));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].deletePacked);
    EXPECT_EQ(calls[0].path, Manual("x.set"));
    EXPECT_EQ(calls[0].name, "x.set");
    EXPECT_EQ(calls[0].folder, data.Path() / "StrivelLogs");
    EXPECT_FALSE(std::filesystem::exists(Manual("x.set"))) << "the set is held by its archive from now on";
}

TEST_F(Bridge, FailedPackingSendsAnArchiveThereIsAndKeepsTheIndex) {
    // Packing always fails here. old.set then falls back on the old.sez already there, new.set has
    // nothing to fall back on and is passed over, and ok.sez needs no packing. One failure must
    // not stop the rest of the list.
    unit.m_fnCompressLogSet = [](bool, const auto&, const auto&, const auto&) { return false; };
    nettest::WriteFile(Manual("old.set"), "index");
    nettest::WriteFile(Manual("old.sez"), "older archive");
    nettest::WriteFile(Manual("new.set"), "index without archive");
    nettest::WriteFile(Manual("ok.sez"), "ok");
    AskForLogs("new.set|old.set|ok.sez|");
    EXPECT_EQ(ReceiveFile().startName, "old.sez") << "new.set has no archive: nothing for it";
    EXPECT_EQ(ReceiveFile().startName, "ok.sez");
    ASSERT_TRUE(WaitUntil([&] { return !unit.m_hLogSendThread.Running(); }));
    EXPECT_TRUE(std::filesystem::exists(Manual("old.set")));
    EXPECT_TRUE(std::filesystem::exists(Manual("new.set")));
}

TEST_F(Bridge, NamesThatLeaveTheLogFolderAreRefused) {
    // The files behind the relative names really exist, so getting nothing for them means they
    // were refused, not that they were missing.
    nettest::WriteFile(data.Path() / "secret.sez", "outside");
    nettest::WriteFile(data.Path() / "StrivelLogs" / "sub" / "a.sez", "below");
    nettest::WriteFile(Manual("notes.txt"), "not a set");
    nettest::WriteFile(Manual("notes.bin"), "not a set either");
    nettest::WriteFile(Manual("ok.sez"), "ok");
    // The link's own name is a plain one; only where it leads is outside the folder, so a check of
    // the name alone would not stop it.
    std::filesystem::create_symlink(data.Path() / "secret.sez", Manual("link.sez"));
    for (const char* name : {"../secret.sez", "sub/a.sez", "notes.txt", "notes.bin", "link.sez", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        AskForLogs(std::string(name) + "|ok.sez|");
        const Received r = ReceiveFile();
        EXPECT_EQ(r.startName, "ok.sez") << "the refused name comes first in the list";
        EXPECT_EQ(r.bytes, "ok");
    }
}

TEST_F(Bridge, CancelStopsTheTransferAndOnlyTheReplyRemains) {
    nettest::WriteFile(Manual("big.sez"), nettest::Pattern(30 * kPiece));
    // Files are sent without listening, but markers are passed to the logic only while the station
    // listens, and this test needs one.
    FromStation(StationListen(1));
    AskForLogs("big.sez|");
    // Nobody drains endpoint B here: the sender waits at its bound.
    ASSERT_TRUE(WaitUntil([&] { return unit.m_qOutB.size_approx() >= remote::kQueuedPieces; }));
    EXPECT_LE(unit.m_qOutB.size_approx(), remote::kQueuedPieces) << "a file never waits whole in the queue";

    FromStation(StationRemote(REMOTE_CANCEL, 0));
    SendMarker(9);
    // The marker was queued behind the cancel, so once it arrives the cancel is done and the
    // checks below need no waiting.
    ASSERT_TRUE(MarkerArrives(9));
    EXPECT_FALSE(unit.m_hLogSendThread.Running()) << "the sender has ended before the reply";
    CmdPtr cmd;
    // The reply is the first thing in the queue, so the pieces that were waiting there have been
    // thrown away.
    ASSERT_TRUE(unit.m_qOutB.try_dequeue(cmd));
    EXPECT_EQ(Hex(cmd->Serialize()), "FA 01 05 00 00 00 00 00");
    EXPECT_FALSE(unit.m_qOutB.try_dequeue(cmd)) << "no piece and no REMOTE_LOG_END after the reply";
}

TEST_F(Bridge, StationThatGoesEndsListeningAndItsTransfer) {
    nettest::WriteFile(Manual("big.sez"), nettest::Pattern(30 * kPiece));
    FromStation(StationListen(1));
    AskForLogs("big.sez|");
    ASSERT_TRUE(WaitUntil([&] { return unit.m_qOutB.size_approx() >= remote::kQueuedPieces; }));
    ASSERT_EQ(unit.m_bRemoteConnected, 1);

    // As endpoint B does when its client goes: the bridge is woken.
    connection = 0;
    // Notified only after connection is 0, so that the woken loop finds the station gone.
    unit.m_qInB.Signal().Notify();
    ASSERT_TRUE(WaitUntil([&] { return unit.m_bRemoteConnected == 0; }));
    // Listening ends first; the bridge goes on ending the station under its lock.
    std::lock_guard ended(unit.m_RemoteLock);
    EXPECT_FALSE(unit.m_hLogSendThread.Running());
    EXPECT_EQ(unit.m_qOutB.size_approx(), 0u) << "the rest of the file must not reach the next station";
}

// The next station is served before the bridge has seen the first go, and the
// first one's requests still wait in the queue: none of it reaches the next.
TEST_F(Bridge, RequestsOfAStationThatLeftNeverReachTheNext) {
    for (const bool endpointTells : {false, true}) {
        SCOPED_TRACE(endpointTells ? "endpoint B tells the unit" : "the bridge finds out by itself");
        // The passes use connections 1 and 2, then 3 and 4, so no number comes back within the one
        // unit and an old request cannot pass for a new one.
        const uint32_t first = endpointTells ? 3 : 1, next = first + 1;
        nettest::WriteFile(Manual("big.sez"), nettest::Pattern(30 * kPiece));
        connection = sending = first;
        FromStation(StationListen(1));
        // Nobody drains m_qOutB, so the first file stops at the bound and the other 40 requests
        // are left waiting behind it.
        for (int i = 0; i < 41; ++i) AskForLogs("big.sez|");
        ASSERT_TRUE(WaitUntil([&] { return unit.m_qOutB.size_approx() >= remote::kQueuedPieces; }));

        connection = next;
        if (endpointTells) unit.EndRemoteStation(first);
        // sending still holds the first connection, so these requests, the listen and marker 7
        // carry the old number although the next station is already served.
        for (int i = 0; i < 3; ++i) AskForLogs("big.sez|");  // still queued when the first station went
        FromStation(StationListen(1));
        SendMarker(7);
        // The next station asks for nothing but a marker of its own, to show it is served.
        sending = next;
        FromStation(StationListen(1));
        SendMarker(8);
        // Fails if marker 7 was passed on, as it would come before 8.
        ASSERT_TRUE(MarkerArrives(8));
        EXPECT_FALSE(unit.m_hLogSendThread.Running());
        EXPECT_EQ(unit.m_qOutB.size_approx(), 0u) << "the next station asked for no file";
        EXPECT_EQ(unit.m_bRemoteConnected, 1) << "the next station listens";
        // Ends listening so that the second pass starts with m_bRemoteConnected at 0, as the first
        // did.
        FromStation(StationListen(0));
        ASSERT_TRUE(WaitUntil([&] { return unit.m_bRemoteConnected == 0; }));
    }
}

TEST_F(Bridge, QueueToTheStationNeverHoldsMoreThanItsBound) {
    nettest::WriteFile(Manual("big.sez"), nettest::Pattern(30 * kPiece));
    nettest::WriteFile(Manual("next.sez"), "next");
    AskForLogs("big.sez|next.sez|");
    // A slow station: one message at a time, the queue looked at after each.
    size_t most = 0;
    std::string last;
    // Runs until the second file's END, so the bound is also watched where one file of the list
    // gives way to the next. A time-out leaves through the ASSERT.
    while (last != "next.sez") {
        CmdPtr cmd = NextOutB();
        ASSERT_TRUE(cmd);
        most = std::max(most, unit.m_qOutB.size_approx() + 1);
        const RemoteFields f = Read(cmd);
        if (f.subCode == REMOTE_LOG_END) last = f.name;
    }
    EXPECT_LE(most, remote::kQueuedPieces);
}

TEST_F(Bridge, RequestDuringATransferWaitsForItsEnd) {
    nettest::WriteFile(Manual("big.sez"), nettest::Pattern(12 * kPiece));
    nettest::WriteFile(Manual("small.sez"), "small");
    AskForLogs("big.sez|");
    AskForLogs("small.sez|");
    const Received big = ReceiveFile();
    EXPECT_EQ(big.startName, "big.sez");
    // Twelve full pieces and the empty one that closes a file of an exact multiple.
    EXPECT_EQ(big.pieces.size(), 13u);
    // ReceiveFile would overwrite startName if a second START came before this END, so the two
    // names together show that the files were not mixed.
    EXPECT_EQ(big.endName, "big.sez") << "no piece of the second file in between";
    const Received small = ReceiveFile();
    EXPECT_EQ(small.startName, "small.sez");
    EXPECT_EQ(small.bytes, "small");
}

}  // namespace
