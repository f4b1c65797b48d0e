// The updater on units laid out as the package installs them, each below a
// throwaway root (opt/strivel/bin, var/lib/strivel, etc/strivel, ...), with
// an image on a "drive" folder: a program running from the program folder
// keeps running, one image updates two units in turn, an updater killed
// midway leaves a unit that its next start puts back, and the update key
// must be root's alone.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "Platform/ChildProcess.h"
#include "Platform/FileLock.h"
#include "Platform/Module.h"
#include "StrivelUpdate/FileUpdates.h"
#include "StrivelUpdate/SystemUpdater.h"
#include "StrivelUpdate/UpdateImage.h"
#include "StrivelUpdate/UpdateJournal.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolders.h"

// Runs the updater on whole units below temporary roots, partly in this process with a fake
// service manager and partly through the real StrivelUpdate program started with --recover. The
// fixture signs one image on a drive folder, each Unit lays out its own installed folders, key and
// service, and snapshots of the files are compared around an update, a refusal or a recovery. An
// unfinished update leaves its journals in the installed folders, which is how a second process
// can put the files back. That process learns the root from STRIVEL_UPDATE_ROOT and finds a
// scripted systemctl through PATH, so both must be set before it starts.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Byte i is 3 + 11 * i cut to eight bits (3, 14, 25 and so on). Being fixed, the key that signs
// the image and the one installed on each unit always form a pair.
update::PrivateKey TestKey() {
    update::PrivateKey key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(3 + i * 11);
    return key;
}

// A program that runs until it is ended: a copy of sleep(1), with `tail`
// after its image (which the loader never reads), so that copies differ.
std::string Sleeper(const std::string& tail) { return ReadFile("/bin/sleep") + tail; }

// The mode is set after writing because a newly written file has no execute bit. The updater is
// expected to carry this mode over from the image.
void WriteProgram(const fs::path& path, const std::string& bytes) {
    WriteFile(path, bytes);
    fs::permissions(path, fs::perms(0755));
}

// A unit below its own root, laid out as the package installs it.
struct Unit {
    explicit Unit(const char* tag) : root(tag) {
        WriteProgram(Bin() / "StrivelService", Sleeper("logic host 1"));
        WriteProgram(Bin() / "Strivel", Sleeper("operator program 1"));
        WriteProgram(Bin() / "StrivelBoxEmulator", Sleeper("box emulator 1"));
        WriteFile(Bin() / "obsolete.so", "obsolete");
        WriteFile(Bin() / "Plugins" / "Old.so", "old plug-in");
        // Only the value 2 marks a unit with the box, so the firmware step has nothing to do here.
        WriteFile(Root() / "var/lib/strivel/StrivelServer.svs", "NewHardware,0\r\n");
        WriteFile(Root() / "usr/local/lib/strivel/libsys.so", "old system library");
        WriteFile(Root() / "opt/hpx/client.bin", "old client");
        const update::PublicKey pub = update::PublicKeyOf(TestKey());
        const fs::path key = update::InstalledKeyFile(Root());
        WriteFile(key, update::ToHex(pub.data(), pub.size()) + "\n");
        // Walks from the key file up to the root, giving the file 0644 and each folder between
        // them 0755. The loop ends only because the key lies below Root(); from a path elsewhere
        // it would never meet it.
        for (fs::path p = key; p != Root(); p = p.parent_path()) fs::permissions(p, fs::perms(p == key ? 0644 : 0755));
        services.AddService(maintenance::kLogicService, true);
        host.services = &services;
        // Reports no programs at all, so whatever runs on the test machine cannot cause a refusal.
        host.listProcesses = [] { return std::vector<platform::ProcessEntry>{}; };
        host.endProcess = [](uint32_t, std::chrono::milliseconds) { return true; };
        host.timings.stopGap = 1ms;
        host.timings.killCheckGap = 1ms;
    }
    fs::path Root() const { return root.Path(); }
    fs::path Bin() const { return Root() / "opt/strivel/bin"; }

    // Every file of the installed folders with its bytes and mode (the backup folder aside).
    std::map<std::string, std::string> Files() const {
        // Names are relative to the root, so snapshots of two units can be compared. Folders are
        // kept with a trailing "/", which makes an added or lost empty folder show. Modes are
        // written in decimal: 0644 appears as 420 and 0755 as 493.
        std::map<std::string, std::string> files;
        for (const char* top : {"opt/strivel/bin", "usr/local/lib/strivel", "opt/hpx"})
            for (auto it = fs::recursive_directory_iterator(Root() / top); it != fs::recursive_directory_iterator(); ++it) {
                if (it->path().filename() == update::kBackupFolder) {
                    // Keeps the walk out of the backup folder, and the continue leaves out the
                    // folder's own entry. This call belongs to the iterator, which is why the loop
                    // is not a range-for.
                    it.disable_recursion_pending();
                    continue;
                }
                const std::string name = fs::relative(it->path(), Root()).string();
                if (it->is_directory()) files[name + "/"] = "";
                else files[name] = ReadFile(it->path()) + " mode " + std::to_string(int(it->status().permissions()) & 0777);
            }
        return files;
    }

    // Uses the same InstalledPaths as the real program, so the layout under test is the installed
    // one. By default the callbacks are empty and the updater has to run without them.
    bool Update(const fs::path& image, UpdaterUi ui = {}) {
        CSystemUpdater updater(InstalledPaths(Root(), image), host, ui);
        return updater.Run();
    }

    testsupport::TempFolder root;
    platform::FakeServiceControl services;
    maintenance::Host host;
};

class UpdateOnAUnit : public ::testing::Test {
protected:
    // The fixed umask of 022 gives plainly written files the mode 0644, which the tests expect to
    // find on the unit as "mode 420". Signing comes last, and the manifest is kept to show later
    // that the drive was not written or signed again.
    void SetUp() override {
        ::umask(022);
        WriteProgram(Image() / "SVSoftware" / "Strivel", Sleeper("operator program 2"));
        WriteProgram(Image() / "SVSoftware" / "StrivelBoxEmulator", Sleeper("box emulator 2"));
        WriteFile(Image() / "SVSoftware" / "notes.txt", "moved into Archive by the command file");
        WriteFile(Image() / "SVSoftware" / update::kFileUpdatesName,
                  "DELETEFILE,obsolete.so\nDELETEFOLDER,Plugins\nMOVE,notes.txt,Archive\n");
        WriteFile(Image() / "system32" / "libsys.so", "new system library");
        WriteFile(Image() / "HPXSoftware" / "client.bin", "new client");
        std::string error;
        ASSERT_TRUE(update::SignUpdateImage(Image(), TestKey(), &error)) << error;
        signedManifest = ReadFile(Image() / update::kManifestName);
    }
    fs::path Image() const { return drive.Path() / "image"; }

    // Whether the image on the drive is still the one that was signed, every file as listed.
    void ExpectImageAsSigned() {
        std::string why;
        // The two checks complement each other: an equal manifest rules out a new signing, and
        // verifying compares the files with that manifest.
        EXPECT_EQ(ReadFile(Image() / update::kManifestName), signedManifest);
        EXPECT_TRUE(update::VerifyUpdateImage(Image(), update::PublicKeyOf(TestKey()), &why)) << why;
    }

    testsupport::TempFolder drive{"drive"};
    std::string signedManifest;
};

// Starts a program from the first unit, updates that unit around it, then updates a second unit
// from the same drive. The second part works only if the first update took nothing out of the
// image.
TEST_F(UpdateOnAUnit, RunningProgramsKeepRunningAndOneImageUpdatesTwoUnits) {
    Unit first("unit-a"), second("unit-b");
    const std::string oldBox = ReadFile(first.Bin() / "StrivelBoxEmulator");
    pid_t pid = 0;
    const std::string program = (first.Bin() / "StrivelBoxEmulator").string();
    // 600 seconds of sleep outlast the test, so if the program ends early the update was the
    // cause.
    char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ), 0);
    struct stat before {};
    // The inode number tells a replaced file from a rewritten one. Linux refuses to open a running
    // program's file for writing, so the new file has to be put under the old name instead.
    ASSERT_EQ(::stat(program.c_str(), &before), 0);

    ASSERT_TRUE(first.Update(Image()));
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running and its pid once it has
    // ended.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program running from the folder still runs";
    // /proc/<pid>/exe opens the file the process was started from, even after its name has passed
    // to another file.
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(pid) + "/exe"), oldBox) << "its file was never written";
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the new file took the old one's name";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);

    const auto updated = first.Files();
    EXPECT_EQ(updated.at("opt/strivel/bin/StrivelBoxEmulator"), Sleeper("box emulator 2") + " mode 493")
        << "the new program, 0755 as in the image";
    EXPECT_EQ(updated.count("opt/strivel/bin/obsolete.so"), 0u);
    EXPECT_EQ(updated.count("opt/strivel/bin/Plugins/"), 0u) << "the command file deleted the folder";
    EXPECT_EQ(updated.at("opt/strivel/bin/Archive/notes.txt"), "moved into Archive by the command file mode 420");
    EXPECT_EQ(updated.at("usr/local/lib/strivel/libsys.so"), "new system library mode 420");
    EXPECT_EQ(updated.at("opt/hpx/client.bin"), "new client mode 420");
    EXPECT_FALSE(fs::exists(first.Bin() / update::kBackupFolder)) << "nothing is kept after a good update";
    EXPECT_EQ(first.services.Calls(), (std::vector<std::string>{"stop strivel-logic", "start strivel-logic"}));
    ExpectImageAsSigned();

    // The same drive, the next unit of the line.
    ASSERT_TRUE(second.Update(Image())) << ReadFile(Image() / update::kUpdateErrorName);
    // Equal snapshots mean the same files, bytes and modes on both units.
    EXPECT_EQ(second.Files(), updated);
    ExpectImageAsSigned();
}

TEST_F(UpdateOnAUnit, ADamagedImageIsRefusedBeforeAnythingStops) {
    Unit unit("unit");
    const auto before = unit.Files();
    std::string bytes = ReadFile(Image() / "SVSoftware" / "Strivel");
    // Changes the tail behind the program image: the final "2" becomes "3". The file keeps its
    // length and would still run, so only the digest shows the damage.
    bytes[bytes.size() - 1] ^= 1;
    WriteFile(Image() / "SVSoftware" / "Strivel", bytes);
    EXPECT_FALSE(unit.Update(Image()));
    EXPECT_TRUE(unit.services.Calls().empty());
    EXPECT_EQ(unit.Files(), before);
    EXPECT_NE(ReadFile(Image() / update::kUpdateErrorName).find("does not match its digest"), std::string::npos);
}

// Each case changes the owner, the mode or the kind of the key or its folder on a new unit. An
// empty reason means the update must go through; otherwise nothing may stop or change.
TEST_F(UpdateOnAUnit, TheKeyMustBeRootsAlone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& key)> spoil;
        const char* reason;  // empty: accepted
        // Giving a file to another user needs root's rights, so the cases marked with this are
        // skipped for an ordinary user.
        bool asRootOnly = false;  // only root can give a file away
    } cases[] = {
        {"root's, 0644", [](const fs::path&) {}, ""},
        {"an operator's, 0644", [](const fs::path& key) { ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0); },
         "can be changed by others", true},
        {"in a folder of an operator's",
         [](const fs::path& key) { ASSERT_EQ(::chown(key.parent_path().c_str(), 65534, 65534), 0); },
         "can be changed by others", true},
        {"group-writable", [](const fs::path& key) { fs::permissions(key, fs::perms(0664)); }, "can be changed by others"},
        {"writable by others", [](const fs::path& key) { fs::permissions(key, fs::perms(0646)); },
         "can be changed by others"},
        {"in a folder the group may write",
         [](const fs::path& key) { fs::permissions(key.parent_path(), fs::perms(02775)); }, "can be changed by others"},
        {"a link to a key elsewhere",
         [](const fs::path& key) {
             fs::rename(key, key.parent_path() / "elsewhere");
             // The link leads to the same valid key in the same folder, so being a link is the
             // only ground for the refusal.
             fs::create_symlink(key.parent_path() / "elsewhere", key);
         },
         "symbolic link"},
        {"missing", [](const fs::path& key) { fs::remove(key); }, "holds no update key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRootOnly && ::geteuid() != 0) continue;
        Unit unit("unit");
        c.spoil(update::InstalledKeyFile(unit.Root()));
        const auto before = unit.Files();
        // The cases share one drive. An error file left by the case before could otherwise satisfy
        // the checks on the reason.
        fs::remove(Image() / update::kUpdateErrorName);
        const bool accepted = unit.Update(Image());
        EXPECT_EQ(accepted, *c.reason == 0);
        if (accepted) continue;
        EXPECT_TRUE(unit.services.Calls().empty()) << "nothing stops for a key that is not trusted";
        EXPECT_EQ(unit.Files(), before);
        const std::string error = ReadFile(Image() / update::kUpdateErrorName);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Only the folder part is looked for, so the message may name either the key file or its
        // folder.
        EXPECT_NE(error.find(update::InstalledKeyFile(unit.Root()).parent_path().string()), std::string::npos)
            << "the message names the file: " << error;
    }
}

// A service manager client in PATH that keeps its state and calls in a folder.
class FakeSystemctl {
public:
    // The script adds its arguments as one line to "calls" and keeps the service's state as a
    // file: start creates "running", stop and kill remove it, and is-active succeeds while it
    // exists. Its folder goes in front of the old PATH, which must stay because the script itself
    // needs touch and rm.
    FakeSystemctl() {
        const fs::path script = folder.Path() / "systemctl";
        WriteFile(script,
                  "#!/bin/sh\n"
                  "state='" + folder.Path().string() + "'\n"
                  "echo \"$*\" >> \"$state/calls\"\n"
                  "case \"$1\" in\n"
                  "  is-active) [ -f \"$state/running\" ] ;;\n"
                  "  start) touch \"$state/running\" ;;\n"
                  "  stop|kill) rm -f \"$state/running\" ;;\n"
                  "  show) echo loaded ;;\n"
                  "esac\n");
        fs::permissions(script, fs::perms(0755));
        const char* path = std::getenv("PATH");
        m_path = path ? path : "";
        ::setenv("PATH", (folder.Path().string() + ":" + m_path).c_str(), 1);
    }
    ~FakeSystemctl() { ::setenv("PATH", m_path.c_str(), 1); }
    // The first call creates the file, so an empty result means systemctl was not run.
    std::string Calls() const { return ReadFile(folder.Path() / "calls"); }
    bool Running() const { return fs::exists(folder.Path() / "running"); }

private:
    testsupport::TempFolder folder{"systemctl"};
    std::string m_path;
};

// The variable is set only around this one process. An argument list given by the caller replaces
// the default, so it must contain --recover itself; without it StrivelUpdate would take its first
// argument as an image folder and open its window.
platform::ChildResult RecoverWithTheRealUpdater(const fs::path& root,
                                                std::vector<std::string> args = {"--recover"}) {
    ::setenv("STRIVEL_UPDATE_ROOT", root.c_str(), 1);
    auto result = platform::RunProgram((platform::ProgramFolder() / "StrivelUpdate").string(), args, {}, 60s);
    ::unsetenv("STRIVEL_UPDATE_ROOT");
    return result;
}

// A child process runs the update and kills itself after a chosen number of changes. The real
// program then recovers the unit from what is on disk, and a new update must go through
// afterwards.
TEST_F(UpdateOnAUnit, AnUpdaterKilledMidwayIsPutBackAtTheNextStart) {
    // The changes of a whole update, in order: the system library (1), the
    // program files (2 to 5, the command file and notes.txt among them), the
    // command file's deletion, folder deletion and move (6 to 8), the client (9).
    struct Case {
        const char* what;
        // The number of changes completed before the kill. With 7, for example, obsolete.so and
        // the Plugins folder are already deleted but notes.txt has not yet been moved into
        // Archive.
        int killAfter;
    } cases[] = {
        {"after the system library", 1},
        {"in the middle of the program files", 3},
        {"in the middle of the command file", 7},
        {"after the last file", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Unit unit("unit");
        const auto before = unit.Files();
        // The updater runs in a forked child so that the kill takes only the child and the parent
        // keeps the unit's folders to look at.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int changes = 0;
            UpdaterUi ui;
            ui.changed = [&] {
                // SIGKILL cannot be caught, so no destructor or rollback runs and the files stay
                // exactly as they were at that change.
                if (++changes == c.killAfter) ::raise(SIGKILL);
            };
            // If the update ends before the chosen change, the child leaves through _exit, which
            // skips the destructors of the objects it shares with its parent. The parent then sees
            // a normal exit and fails the case.
            unit.Update(Image(), ui);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the updater ended by itself";
        EXPECT_NE(unit.Files(), before) << "the killed updater had changed the unit";
        // The system library is the first change in each case, so its folder must hold a journal
        // however early the kill came.
        EXPECT_TRUE(update::HasJournal(unit.Root() / "usr/local/lib/strivel"));

        // The recovering program is a separate process and cannot see unit.services, so its
        // service calls go to this script.
        FakeSystemctl systemctl;
        const auto recovered = RecoverWithTheRealUpdater(unit.Root());
        EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
        EXPECT_EQ(unit.Files(), before) << "the unit is as it was before the update";
        EXPECT_FALSE(fs::exists(unit.Bin() / update::kBackupFolder));
        EXPECT_NE(systemctl.Calls().find("start strivel-logic.service"), std::string::npos) << systemctl.Calls();
        EXPECT_TRUE(systemctl.Running());
        ExpectImageAsSigned();

        // The next update from the same drive goes through.
        EXPECT_TRUE(unit.Update(Image())) << ReadFile(Image() / update::kUpdateErrorName);
        // A journal or lock left behind by the recovery could stand in the way of this second
        // update.
        EXPECT_EQ(unit.Files().at("opt/hpx/client.bin"), "new client mode 420");
    }
}

// Removing a file through a journal and leaving it unfinished looks like a broken-off update. The
// same unit is then offered for recovery twice, first with a root that others may write and then
// with a proper one.
TEST_F(UpdateOnAUnit, TheRootOfATestTreeIsHonouredOnlyWhenOthersCannotChangeIt) {
    Unit unit("unit");
    update::CUpdateJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Begin(unit.Root() / "opt/hpx", &error)) << error;
    ASSERT_TRUE(journal.Remove(unit.Root() / "opt/hpx/client.bin", &error)) << error;
    FakeSystemctl systemctl;

    // With this mode anyone could swap folders below the root, so StrivelUpdate warns and uses "/"
    // instead. The checks therefore look at the warning and at the file that must still be
    // missing.
    fs::permissions(unit.Root(), fs::perms(0777));
    auto result = RecoverWithTheRealUpdater(unit.Root());
    EXPECT_NE(result.err.find("STRIVEL_UPDATE_ROOT ignored"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(unit.Root() / "opt/hpx/client.bin")) << "nothing below a root others may change is touched";

    fs::permissions(unit.Root(), fs::perms(0755));
    // As the logic's unit runs it before each start: put back, start nothing.
    result = RecoverWithTheRealUpdater(unit.Root(), {"--recover", "--no-start"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(unit.Root() / "opt/hpx/client.bin"), "old client");
    // The search is for the bare word, so a start of any service would be caught.
    EXPECT_EQ(systemctl.Calls().find("start"), std::string::npos) << systemctl.Calls();
}

// An unfinished journal alone looks the same whether its updater died or is still at work. The
// lock on the program folder makes the difference, so recovery must respect it and leave the
// journal in place.
TEST_F(UpdateOnAUnit, ARunningUpdateIsNeverPutBackUnderIt) {
    Unit unit("unit");
    update::CUpdateJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Begin(unit.Root() / "opt/hpx", &error)) << error;
    ASSERT_TRUE(journal.Remove(unit.Root() / "opt/hpx/client.bin", &error)) << error;
    FakeSystemctl systemctl;
    {
        // The lock a running updater holds.
        auto running = platform::FileLock::TryExclusiveFolder(unit.Bin());
        ASSERT_TRUE(running);
        const auto result = RecoverWithTheRealUpdater(unit.Root());
        // Recover reports Failed here, which the program turns into exit code 1.
        EXPECT_EQ(result.exitCode, 1) << "the service must not start under a running update";
        EXPECT_NE(result.err.find("another update is running"), std::string::npos) << result.err;
        EXPECT_TRUE(update::HasJournal(unit.Root() / "opt/hpx"));
        EXPECT_TRUE(systemctl.Calls().empty()) << systemctl.Calls();
        // The lock is held by this same process and still refuses the updater, so it does not
        // merely keep other processes out.
        EXPECT_FALSE(unit.Update(Image())) << "nor does a second updater run";
        EXPECT_NE(ReadFile(Image() / update::kUpdateErrorName).find("another update is running"), std::string::npos);
    }
    // The lock went with the block above, so the same journal is now taken up and the removed file
    // returns.
    const auto result = RecoverWithTheRealUpdater(unit.Root());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(unit.Root() / "opt/hpx/client.bin"), "old client");
}

// Runs a command file with a journal and then rolls back. The script replaces one file, adds one
// in two new folders, deletes by pattern, and deletes a whole folder and a single file, so each of
// these changes has to be undone.
TEST(UpdateJournal, PutsBackWhatTheCommandFileChanged) {
    testsupport::TempFolder root("journal");
    const fs::path install = root.Path() / "install", source = root.Path() / "source";
    WriteFile(install / "a.dll", "old a");
    WriteFile(install / "Logs" / "x.tmp", "x");
    WriteFile(install / "Logs" / "keep.log", "k");
    WriteFile(install / "Gone" / "deep" / "f", "f");
    WriteFile(install / "old.txt", "o");
    WriteFile(source / "a.dll", "new a");
    WriteFile(source / "b.dll", "new b");
    WriteFile(source / update::kFileUpdatesName,
              "MOVE,a.dll\nMOVE,b.dll,New/Deeper\nDELETEFILES,*.tmp,Logs\nDELETEFOLDER,Gone\nDELETEFILE,old.txt\n");
    // Folders are listed too, so a New/Deeper left behind or a Gone/deep not restored would show
    // in the comparison.
    auto tree = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(install))
            files[fs::relative(e.path(), install).string()] = e.is_regular_file() ? ReadFile(e.path()) : "/";
        return files;
    };
    const auto before = tree();
    update::CUpdateJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Begin(install, &error)) << error;
    // The journal must have begun before this call, since what it notes here is what the rollback
    // works from. No message callback is given, so the run has to do without one.
    update::RunFileUpdates(install, source, update::kFileUpdatesName, {}, &journal);
    // These checks show that the commands took effect; without them a script that did nothing
    // would also match the earlier tree.
    EXPECT_EQ(ReadFile(install / "a.dll"), "new a");
    EXPECT_EQ(ReadFile(install / "New" / "Deeper" / "b.dll"), "new b");
    EXPECT_FALSE(fs::exists(install / "Gone"));
    // RollBack gets the folder, not the journal object, so it works from the record on disk, as it
    // must after the updater's process is gone.
    ASSERT_TRUE(update::RollBack(install, &error)) << error;
    // The trees must match entry for entry, so the journal's own files have to be gone as well.
    EXPECT_EQ(tree(), before);
}

}  // namespace
