/*
 * Runs small standard programs through RunProgram and checks what comes back: output, error text,
 * exit status and whether the program started or ran out of time. The programs must be on the
 * search path.
 */
#include <gtest/gtest.h>

#include "Platform/ChildProcess.h"

using namespace std::chrono_literals;

namespace {

TEST(ChildProcess, InputReachesTheProgramAndItsOutputComesBack) {
    const auto r = platform::RunProgram("cat", {}, "key without line end", 10s);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, "key without line end");
}

TEST(ChildProcess, ArgumentsArePassedAsTheyAreWithoutAShell) {
    // printf repeats its format for each further argument, so four arguments give four pieces
    // ending in "|". A shell would have expanded $HOME and the star and split at the semicolon.
    const auto r = platform::RunProgram("printf", {"%s|", "a b", "$HOME", ";", "*"}, {}, 10s);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out, "a b|$HOME|;|*|");
}

TEST(ChildProcess, ExitStatusAndErrorOutputAreReported) {
    const auto r = platform::RunProgram("sh", {"-c", "echo refused >&2; exit 3"}, {}, 10s);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "refused\n");
}

TEST(ChildProcess, MissingProgramIsNotStarted) {
    const auto r = platform::RunProgram("strivel-no-such-program", {}, "secret", 10s);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.Succeeded());
}

TEST(ChildProcess, ProgramThatIgnoresItsInputDoesNotEndTheCaller) {
    // The child is gone before the input is written: no SIGPIPE may end this process.
    const auto r = platform::RunProgram("true", {}, std::string(1 << 20, 'x'), 10s);
    EXPECT_TRUE(r.Succeeded());
}

TEST(ChildProcess, ProgramPastItsLimitIsKilled) {
    // The program would run for 30 seconds; the limit stops it after a tenth of one.
    const auto r = platform::RunProgram("sleep", {"30"}, {}, 100ms);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.Succeeded());
}

}  // namespace
