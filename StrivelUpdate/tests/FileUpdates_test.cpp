// The update command file and the folder copy on real folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "StrivelUpdate/FileUpdates.h"
#include "StrivelUpdate/FolderCopy.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Each test gets a fresh temporary root holding three siblings: the installation, the image's
// SVSoftware folder and a folder outside both. A test lays out its files first, then passes a
// script to Run, which feeds it to update::RunFileUpdates; the folders and the returned messages
// are checked afterwards.
class CommandFile : public ::testing::Test {
protected:
    fs::path Install() const { return root.Path() / "install"; }
    fs::path Source() const { return root.Path() / "image" / "SVSoftware"; }
    fs::path Outside() const { return root.Path() / "outside"; }
    // RunFileUpdates takes the name of a file in the source folder, not the text, so the script is
    // written there first. Each report comes back as "title: text", one entry per call, so a test
    // can count the failures and search either half.
    std::vector<std::string> Run(const std::string& script) {
        WriteFile(Source() / update::kFileUpdatesName, script);
        std::vector<std::string> messages;
        update::RunFileUpdates(Install(), Source(), update::kFileUpdatesName,
                               [&](const std::string& title, const std::string& text) {
                                   messages.push_back(title + ": " + text);
                               });
        return messages;
    }
    testsupport::TempFolder root{"fileupdates"};
};

TEST_F(CommandFile, VerbsMoveAndDeleteInsideTheInstallation) {
    WriteFile(Source() / "a.dll", "new a");
    WriteFile(Source() / "b.dll", "new b");
    WriteFile(Source() / "c.dll", "new c");
    WriteFile(Install() / "Plugins2" / "c.dll", "old c");
    fs::permissions(Install() / "Plugins2" / "c.dll", fs::perms::owner_read);
    WriteFile(Install() / "old.txt", "x");
    WriteFile(Install() / "Logs" / "x.tmp", "x");
    WriteFile(Install() / "Logs" / "y.TMP", "x");
    WriteFile(Install() / "Logs" / "keep.log", "x");
    WriteFile(Install() / "Logs" / "sub" / "z.tmp", "x");
    WriteFile(Install() / "Gone" / "deep" / "f", "x");
    // This folder's name holds a comma, so DELETEFILE,k,My,Folder must split at the first two
    // commas alone: the verb, then "k", then "My,Folder".
    WriteFile(Install() / "My,Folder" / "k", "x");
    // The first line ends in CRLF and the rest in LF. A "\r" left on the line would make the
    // folder "Plugins\r", and the check for Plugins/a.dll would fail.
    const auto messages = Run(
        "MOVE,a.dll,Plugins\r\n"
        "MOVE,b.dll\n"
        "MOVE,c.dll,Plugins2\n"
        "move,a.dll,x\n"
        "DELETEFILE,old.txt\n"
        "DELETEFILES,*.tmp,Logs\n"
        "DELETEFOLDER,Gone\n"
        "DELETEFILE,k,My,Folder\n"
        "no comma\n"
        "MOVE,missing.dll,Plugins\n");
    EXPECT_EQ(ReadFile(Install() / "Plugins" / "a.dll"), "new a") << "the folder is made and the file moved";
    EXPECT_EQ(ReadFile(Install() / "b.dll"), "new b") << "one comma: into the installation itself";
    EXPECT_EQ(ReadFile(Install() / "Plugins2" / "c.dll"), "new c") << "a read-only target is replaced";
    EXPECT_FALSE(fs::exists(Install() / "x")) << "verbs are case-sensitive";
    EXPECT_FALSE(fs::exists(Install() / "old.txt"));
    EXPECT_FALSE(fs::exists(Install() / "Logs" / "x.tmp"));
    // The pattern *.tmp also takes y.TMP, so file names match without regard to case although the
    // verbs do not.
    EXPECT_FALSE(fs::exists(Install() / "Logs" / "y.TMP"));
    EXPECT_TRUE(fs::exists(Install() / "Logs" / "keep.log"));
    EXPECT_TRUE(fs::exists(Install() / "Logs" / "sub" / "z.tmp")) << "subfolders stay";
    EXPECT_FALSE(fs::exists(Install() / "Gone"));
    EXPECT_FALSE(fs::exists(Install() / "My,Folder" / "k")) << "a comma in the second argument stays in it";
    // The lower-case verb and the line without a comma are passed over silently, so the one
    // message belongs to missing.dll.
    ASSERT_EQ(messages.size(), 1u) << "the failed move is shown, the next line follows";
    EXPECT_NE(messages[0].find("with file "), std::string::npos) << messages[0];
    EXPECT_TRUE(fs::exists(Source() / update::kFileUpdatesName)) << "the image stays as it was";
    EXPECT_EQ(ReadFile(Source() / "a.dll"), "new a") << "a move copies out of the image";
}

// The script tries parent folders, an absolute path, backslashes, a link inside the installation,
// and the empty name and "." for the installation itself. The checks look at what is still on
// disk, not at the messages, so they hold however a refusal is reported.
TEST_F(CommandFile, PathsThatLeaveTheInstallationAreRefused) {
    WriteFile(Outside() / "victim" / "file", "keep");
    WriteFile(Outside() / "victim.txt", "keep");
    WriteFile(Source() / "a.dll", "new a");
    fs::create_directories(Install());
    // The link lies inside the installation but leads to outside/victim. A check of the path's
    // text alone would accept it, and DELETEFILES,*,link would then empty the victim folder.
    fs::create_directory_symlink(Outside() / "victim", Install() / "link");
    const std::string out = Outside().string();
    Run("DELETEFOLDER,../outside/victim\n"
        "DELETEFOLDER," + out + "/victim\n"
        "DELETEFOLDER,..\\outside\\victim\n"
        "DELETEFILE,victim.txt,../outside\n"
        "DELETEFILES,*,link\n"
        "DELETEFOLDER,link\n"
        "DELETEFOLDER,\n"
        "DELETEFOLDER,.\n"
        "MOVE,a.dll,../outside\n"
        "MOVE,a.dll,link\n"
        "MOVE,../outside/victim.txt,x\n");
    EXPECT_EQ(ReadFile(Outside() / "victim" / "file"), "keep");
    EXPECT_EQ(ReadFile(Outside() / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(Outside() / "a.dll"));
    EXPECT_FALSE(fs::exists(Outside() / "victim" / "a.dll"));
    EXPECT_TRUE(fs::exists(Install())) << "the installation itself is never deleted";
    EXPECT_TRUE(fs::exists(Source() / "a.dll"));
}

// The first copy option says whether existing files are replaced. The steps build on each other:
// the first copy fills dst, and the second relies on those files being there already.
TEST(FolderCopy, CopiesTreesRetriesNothingWhenEmptyAndKeepsExistingFilesOnAsk) {
    testsupport::TempFolder root("copy");
    const fs::path src = root.Path() / "src", dst = root.Path() / "dst", outside = root.Path() / "outside";
    WriteFile(src / "a.bin", "A");
    WriteFile(src / "NoDot", "N");
    WriteFile(src / "sub" / "b.bin", "B");
    WriteFile(src / ".hidden" / "c.bin", "C");
    WriteFile(outside / "secret", "S");
    fs::create_symlink(outside / "secret", src / "link");
    WriteFile(dst / "a.bin", "old");
    fs::permissions(dst / "a.bin", fs::perms::owner_read);

    // Leaving out the .hidden folder and the link does not count as a failure: the result is still
    // Copied.
    EXPECT_EQ(update::CopyFolderTree(src, dst, "*.*", {true, 0ms}), update::CopyResult::Copied);
    EXPECT_EQ(ReadFile(dst / "a.bin"), "A") << "a read-only target is overwritten";
    EXPECT_EQ(ReadFile(dst / "NoDot"), "N") << "*.* takes names without a dot";
    EXPECT_EQ(ReadFile(dst / "sub" / "b.bin"), "B");
    EXPECT_FALSE(fs::exists(dst / ".hidden"));
    // symlink_status looks at the entry itself without following it, so even a link that leads
    // nowhere would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "link"))) << "links in a source are not copied";

    WriteFile(src / "a.bin", "A2");
    // By now dst holds each file this copy would bring, so nothing is replaced, and the result is
    // still Copied rather than NothingFound.
    EXPECT_EQ(update::CopyFolderTree(src, dst, "*.*", {false, 0ms}), update::CopyResult::Copied);
    EXPECT_EQ(ReadFile(dst / "a.bin"), "A") << "without overwrite an existing file stays";

    const fs::path empty = root.Path() / "empty";
    fs::create_directories(empty);
    // An empty source and a missing one give the same result, which is kept apart from Failed.
    EXPECT_EQ(update::CopyFolderTree(empty, root.Path() / "t1", "*.*", {true, 0ms}), update::CopyResult::NothingFound);
    EXPECT_EQ(update::CopyFolderTree(root.Path() / "none", root.Path() / "t2", "*.*", {true, 0ms}),
              update::CopyResult::NothingFound);
    EXPECT_EQ(update::CopyFolderTree(src, root.Path() / "no" / "deep", "*.*", {true, 0ms}), update::CopyResult::Failed)
        << "the target is made one level only";

    // A link in the target is replaced, never written through.
    const fs::path dst2 = root.Path() / "dst2";
    fs::create_directories(dst2);
    fs::create_symlink(outside / "secret", dst2 / "a.bin");
    // Writing through the link would turn the outside file's "S" into "A2"; the two checks below
    // tell that apart from a replaced link.
    EXPECT_EQ(update::CopyFolderTree(src, dst2, "a.bin", {true, 0ms}), update::CopyResult::Copied);
    EXPECT_EQ(ReadFile(outside / "secret"), "S");
    EXPECT_EQ(ReadFile(dst2 / "a.bin"), "A2");
}

}  // namespace
