/*
 * Checks that the disk manager's dump is turned into a list of volumes and that unlocking runs its
 * client in the agreed way. The parser tests feed text straight in; the others put a shell script
 * named udisksctl on PATH, call UdisksDrives, then read back the files in which the script kept
 * its arguments and input. PATH belongs to the whole process, so the fixture swaps it before each
 * such test and puts it back after.
 */
#include "tests/support/SourcePath.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/RemovableDrives.h"

namespace {

std::filesystem::path Fixture(const char* name) { return testpaths::SourcePath(__FILE__).parent_path() / "data" / name; }

// A file that can't be opened gives an empty string, so Args() is empty when the client never ran.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RemovableDrives, DumpGivesEveryBlockDeviceWithItsDriveAndLockState) {
    const auto volumes = platform::ParseUdisksDump(ReadAll(Fixture("udisks-dump-locked-usb-stick.txt")));
    struct Expected {
        const char* device;
        bool removable, encrypted, locked;
    } expected[] = {
        {"/dev/dm-0", false, false, false},  // the opened volume itself has no drive
        {"/dev/sda", false, false, false},
        {"/dev/sda2", false, true, true},    // locked, but on the fixed disk
        {"/dev/sdb", true, false, false},
        {"/dev/sdb1", true, true, true},     // the locked USB stick
        {"/dev/sdc1", true, true, false},    // already opened
        {"/dev/sdd1", true, true, true},     // a kind the disk manager cannot open: stays locked
    };
    // The sizes must agree before the loop, which uses one index for both lists; a longer result
    // would read past the table.
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (size_t i = 0; i < volumes.size(); ++i) {
        SCOPED_TRACE(expected[i].device);
        EXPECT_EQ(volumes[i].device, expected[i].device);
        EXPECT_EQ(volumes[i].removable, expected[i].removable);
        EXPECT_EQ(volumes[i].encrypted, expected[i].encrypted);
        EXPECT_EQ(volumes[i].locked, expected[i].locked);
    }
}

TEST(RemovableDrives, DumpWithoutObjectsGivesNothing) {
    EXPECT_TRUE(platform::ParseUdisksDump("").empty());
    // A device line under an interface, but with no object heading above it, belongs to nothing
    // and must not make a volume.
    EXPECT_TRUE(platform::ParseUdisksDump("    Device: /dev/sdb1\n  org.freedesktop.UDisks2.Block:\n").empty());
}

// A stand-in for the disk manager's client on PATH: it records its arguments
// and its standard input, prints the fixture for "dump" and accepts the key
// "right key" for "unlock".
class FakeUdisksctl : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        m_folder = std::filesystem::temp_directory_path() / ("strivel-udisks-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        const auto script = m_folder / "udisksctl";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run. It calls /bin/cat by its full path because PATH will hold only this
        // folder. The shell's $(...) drops trailing line ends, so the script would accept "right
        // key" with one too; only the check on Stdin() sees the difference.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "echo \"$@\" >> '" << (m_folder / "args").string() << "'\n"
                              << "if [ \"$1\" = dump ]; then /bin/cat '" << Fixture("udisks-dump-locked-usb-stick.txt").string()
                              << "'; exit 0; fi\n"
                              << "/bin/cat > '" << (m_folder / "stdin").string() << "'\n"
                              << "if [ \"$(/bin/cat '" << (m_folder / "stdin").string()
                              << "')\" = 'right key' ]; then exit 0; fi\n"
                              << "echo 'Error unlocking /dev/sdb1: Failed to activate device: Operation not permitted' >&2\n"
                              << "exit 1\n";
        // Without the execute bit the script couldn't be started as a program.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        ::setenv("PATH", m_folder.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", m_savedPath.c_str(), 1);
        std::filesystem::remove_all(m_folder);
    }
    std::string Args() const { return ReadAll(m_folder / "args"); }
    std::string Stdin() const { return ReadAll(m_folder / "stdin"); }

    std::filesystem::path m_folder;
    std::string m_savedPath;
};

TEST_F(FakeUdisksctl, VolumesComeFromTheDump) {
    const auto volumes = platform::UdisksDrives().Volumes();
    ASSERT_TRUE(volumes);
    // The same fixture as in the parser test: seven devices, with the locked stick at index 4.
    ASSERT_EQ(volumes->size(), 7u);
    EXPECT_EQ((*volumes)[4].device, "/dev/sdb1");
}

TEST_F(FakeUdisksctl, PassphraseTravelsOnStandardInputOnly) {
    std::string error;
    EXPECT_TRUE(platform::UdisksDrives().Unlock("/dev/sdb1", "right key", &error));
    EXPECT_EQ(Stdin(), "right key") << "the key file is the client's standard input, without a line end";
    // The script appends one line for each run, so an exact match also shows that the client ran
    // just once.
    EXPECT_EQ(Args(), "unlock --block-device /dev/sdb1 --key-file /dev/stdin --no-user-interaction\n");
}

TEST_F(FakeUdisksctl, RefusedUnlockGivesTheReasonWithoutThePassphrase) {
    std::string error;
    EXPECT_FALSE(platform::UdisksDrives().Unlock("/dev/sdb1", "wrong key", &error));
    EXPECT_NE(error.find("Operation not permitted"), std::string::npos) << error;
    EXPECT_EQ(error.find("wrong key"), std::string::npos);
    EXPECT_EQ(Args().find("wrong key"), std::string::npos);
}

TEST_F(FakeUdisksctl, DeviceThatIsNoPlainDevicePathIsNeverPassedOn) {
    // In turn: a path that climbs out of /dev, an option, a device with an option behind a space,
    // a name without its folder, and nothing.
    for (const char* device : {"/dev/../etc/shadow", "--object-path=/x", "/dev/sdb1 --force", "sdb1", ""}) {
        std::string error;
        EXPECT_FALSE(platform::UdisksDrives().Unlock(device, "right key", &error)) << device;
    }
    // Writing "args" is the script's first act, so a missing file proves it was not started.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "args")) << "the client was never run";
}

TEST_F(FakeUdisksctl, WithoutTheDiskManagerThereIsNoListAndNoUnlock) {
    // PATH names only this folder, so a real client on the machine isn't found in its place.
    std::filesystem::remove(m_folder / "udisksctl");
    EXPECT_FALSE(platform::UdisksDrives().Volumes());
    std::string error;
    EXPECT_FALSE(platform::UdisksDrives().Unlock("/dev/sdb1", "right key", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
