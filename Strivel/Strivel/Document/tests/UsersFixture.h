#pragma once

// A document on a fake logic whose program folder is the test's own, with
// users of known rights: Learner (1111, Learn), Resetter (2222, Fail Reset),
// Viewer (3333, nothing). The default user holds what the test gives it.

#include <fstream>

#include "Platform/LocalTime.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"

namespace doctest {

inline stUserRecord UserWith(const char* passcode, uint32_t rights) {
    stUserRecord r;
    r.SetPasscode(passcode);
    r.SetPermission(rights, 1);
    return r;
}

class UsersDoc : public ::testing::Test {
protected:
    std::filesystem::path Folder() const { return folders.Data(); }
    std::filesystem::path Users() const { return folders.Data() / "Users"; }

    // Writes the users, then starts the document on the fake logic.
    void Start(uint32_t defaultRights = 0, bool securityLogging = true) {
        App();
        std::filesystem::create_directories(Users());
        ASSERT_TRUE(WriteUserFile(Users() / "default.svu", UserWith("", defaultRights)));
        ASSERT_TRUE(WriteUserFile(Users() / "Learner.svu", UserWith("1111", PERM_LEARN)));
        ASSERT_TRUE(WriteUserFile(Users() / "Resetter.svu", UserWith("2222", PERM_FAIL_RESET)));
        ASSERT_TRUE(WriteUserFile(Users() / "Viewer.svu", UserWith("3333", 0)));
        std::ofstream(Folder() / "StrivelServer.svs", std::ios::binary)
            << "UnitMode,1\r\nSecurityLogging," << (securityLogging ? 1 : 0) << "\r\n";
        logic = FakeLogic::Local();
        doc = std::make_unique<CCommDoc>(OperatorOptionsIn(Folder()));
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && logic->Connected(); }));
        EXPECT_TRUE(logic->ClearSentBy(*doc));
    }
    void TearDown() override {
        doc.reset();
        logic.reset();
    }
    // Today's security log.
    std::string SecurityLog() const {
        if (!doc->SecurityLog()) return {};
        std::ifstream in(doc->SecurityLog()->FileOf(platform::NowSeconds()), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The commands the logic received, once `n` of them are in.
    std::vector<std::string> Sent(size_t n) {
        PumpUntil([&] { return logic->Received().size() >= n; });
        Pump(50ms);
        return logic->Received();
    }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<FakeLogic> logic;
    std::unique_ptr<CCommDoc> doc;
    RecordingWindow mainWindow, view;
};

}  // namespace doctest
