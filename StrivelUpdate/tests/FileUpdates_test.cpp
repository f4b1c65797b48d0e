// The update command file and the folder copy on real folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "StrivelUpdate/FileUpdates.h"
#include "StrivelUpdate/FolderCopy.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class CommandFile : public ::testing::Test {
protected:
    fs::path Install() const { return root.Path() / "install"; }
    fs::path Source() const { return root.Path() / "image" / "SVSoftware"; }
    fs::path Outside() const { return root.Path() / "outside"; }
    std::vector<std::string> Run(const std::string& script) {
        Write(Source() / update::kFileUpdatesName, script);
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
    Write(Source() / "a.dll", "new a");
    Write(Source() / "b.dll", "new b");
    Write(Source() / "c.dll", "new c");
    Write(Install() / "Plugins2" / "c.dll", "old c");
    fs::permissions(Install() / "Plugins2" / "c.dll", fs::perms::owner_read);
    Write(Install() / "old.txt", "x");
    Write(Install() / "Logs" / "x.tmp", "x");
    Write(Install() / "Logs" / "y.TMP", "x");
    Write(Install() / "Logs" / "keep.log", "x");
    Write(Install() / "Logs" / "sub" / "z.tmp", "x");
    Write(Install() / "Gone" / "deep" / "f", "x");
    Write(Install() / "My,Folder" / "k", "x");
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
    EXPECT_EQ(Read(Install() / "Plugins" / "a.dll"), "new a") << "the folder is made and the file moved";
    EXPECT_EQ(Read(Install() / "b.dll"), "new b") << "one comma: into the installation itself";
    EXPECT_EQ(Read(Install() / "Plugins2" / "c.dll"), "new c") << "a read-only target is replaced";
    EXPECT_FALSE(fs::exists(Install() / "x")) << "verbs are case-sensitive";
    EXPECT_FALSE(fs::exists(Install() / "old.txt"));
    EXPECT_FALSE(fs::exists(Install() / "Logs" / "x.tmp"));
    EXPECT_FALSE(fs::exists(Install() / "Logs" / "y.TMP"));
    EXPECT_TRUE(fs::exists(Install() / "Logs" / "keep.log"));
    EXPECT_TRUE(fs::exists(Install() / "Logs" / "sub" / "z.tmp")) << "subfolders stay";
    EXPECT_FALSE(fs::exists(Install() / "Gone"));
    EXPECT_FALSE(fs::exists(Install() / "My,Folder" / "k")) << "a comma in the second argument stays in it";
    ASSERT_EQ(messages.size(), 1u) << "the failed move is shown, the next line follows";
    EXPECT_NE(messages[0].find("with file "), std::string::npos) << messages[0];
    EXPECT_FALSE(fs::exists(Source() / update::kFileUpdatesName)) << "the command file runs once";
}

TEST_F(CommandFile, PathsThatLeaveTheInstallationAreRefused) {
    Write(Outside() / "victim" / "file", "keep");
    Write(Outside() / "victim.txt", "keep");
    Write(Source() / "a.dll", "new a");
    fs::create_directories(Install());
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
    EXPECT_EQ(Read(Outside() / "victim" / "file"), "keep");
    EXPECT_EQ(Read(Outside() / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(Outside() / "a.dll"));
    EXPECT_FALSE(fs::exists(Outside() / "victim" / "a.dll"));
    EXPECT_TRUE(fs::exists(Install())) << "the installation itself is never deleted";
    EXPECT_TRUE(fs::exists(Source() / "a.dll"));
}

TEST(FolderCopy, CopiesTreesRetriesNothingWhenEmptyAndKeepsExistingFilesOnAsk) {
    testsupport::TempFolder root("copy");
    const fs::path src = root.Path() / "src", dst = root.Path() / "dst", outside = root.Path() / "outside";
    Write(src / "a.bin", "A");
    Write(src / "NoDot", "N");
    Write(src / "sub" / "b.bin", "B");
    Write(src / ".hidden" / "c.bin", "C");
    Write(outside / "secret", "S");
    fs::create_symlink(outside / "secret", src / "link");
    Write(dst / "a.bin", "old");
    fs::permissions(dst / "a.bin", fs::perms::owner_read);

    EXPECT_EQ(update::CopyFolderTree(src, dst, "*.*", {true, 0ms}), update::CopyResult::Copied);
    EXPECT_EQ(Read(dst / "a.bin"), "A") << "a read-only target is overwritten";
    EXPECT_EQ(Read(dst / "NoDot"), "N") << "*.* takes names without a dot";
    EXPECT_EQ(Read(dst / "sub" / "b.bin"), "B");
    EXPECT_FALSE(fs::exists(dst / ".hidden"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "link"))) << "links in a source are not copied";

    Write(src / "a.bin", "A2");
    EXPECT_EQ(update::CopyFolderTree(src, dst, "*.*", {false, 0ms}), update::CopyResult::Copied);
    EXPECT_EQ(Read(dst / "a.bin"), "A") << "without overwrite an existing file stays";

    const fs::path empty = root.Path() / "empty";
    fs::create_directories(empty);
    EXPECT_EQ(update::CopyFolderTree(empty, root.Path() / "t1", "*.*", {true, 0ms}), update::CopyResult::NothingFound);
    EXPECT_EQ(update::CopyFolderTree(root.Path() / "none", root.Path() / "t2", "*.*", {true, 0ms}),
              update::CopyResult::NothingFound);
    EXPECT_EQ(update::CopyFolderTree(src, root.Path() / "no" / "deep", "*.*", {true, 0ms}), update::CopyResult::Failed)
        << "the target is made one level only";

    // A link in the target is replaced, never written through.
    const fs::path dst2 = root.Path() / "dst2";
    fs::create_directories(dst2);
    fs::create_symlink(outside / "secret", dst2 / "a.bin");
    EXPECT_EQ(update::CopyFolderTree(src, dst2, "a.bin", {true, 0ms}), update::CopyResult::Copied);
    EXPECT_EQ(Read(outside / "secret"), "S");
    EXPECT_EQ(Read(dst2 / "a.bin"), "A2");
}

}  // namespace
