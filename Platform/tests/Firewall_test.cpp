/*
 * Checks how the firewall helper reads and opens its ports, using a fake command runner in place
 * of nft. The helper's command lines go to the fake, which records them and answers from a small
 * model of one table, one chain and a set of rules. Tests set that model up beforehand, then
 * compare the rules, the recorded commands and the number of commits. The fake matches command
 * text exactly or by prefix, so a change in the helper's wording has to be made here too.
 */
#include "Platform/Firewall.h"

#include <gtest/gtest.h>

#include <set>

using platform::Firewall;
using platform::FirewallCommands;

namespace {

// nft as far as the helpers use it: a table with one chain and its rules.
class FakeNft : public FirewallCommands {
public:
    // The first argument is the program name and is dropped; the rest is joined into one line for
    // matching. The result is an exit status: 0 for success, 1 for a refused or unknown command,
    // -1 when the program cannot be started.
    int Run(const std::vector<std::string>& argv, std::string* output, std::string* errors) override {
        std::vector<std::string> args(argv.begin() + 1, argv.end());
        std::string line;
        for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
        // Recorded before any outcome is decided, so commands that fail are counted as well.
        commands.push_back(line);
        if (!installed) return -1;
        if (line == "--version") return 0;
        if (line == "list chain inet strivel input") {
            // Both failures return 1 and differ only in the error text. A missing chain means the
            // firewall is not set up yet, whereas a refused listing says nothing about its state.
            if (listError) {
                if (errors) *errors = "Error: Operation not permitted";
                return 1;
            }
            if (!chain) {
                if (errors) *errors = "Error: No such file or directory";
                return 1;
            }
            if (output) {
                *output = "table inet strivel {\n\tchain input {\n";
                for (const std::string& r : rules) *output += "\t\t" + r + " comment \"Strivel\"\n";
                *output += "\t}\n}\n";
            }
            return 0;
        }
        if (line == "add table inet strivel") { table = true; return 0; }
        if (line.rfind("add chain inet strivel input {", 0) == 0) {
            // As with nft itself, a chain needs its table and a rule needs its chain, so commands
            // sent in the wrong order fail here.
            if (!table) return 1;
            chain = true;
            return 0;
        }
        if (line.rfind("add rule inet strivel input ", 0) == 0) {
            if (!chain || failAdds) return 1;
            // 28 is the length of the prefix matched above. From "add rule inet strivel input udp
            // dport 65258 accept comment ..." this keeps "udp dport 65258 accept", the form the
            // listing prints and the tests compare.
            const std::string rule = line.substr(28, line.find(" comment") - 28);
            rules.insert(rule);
            return 0;
        }
        return 1;
    }

    // Counts attempts and not rules: refused adds are included, and a repeated add shows here
    // although the set would merge it.
    size_t Adds() const {
        size_t n = 0;
        for (const std::string& c : commands) n += c.rfind("add rule", 0) == 0;
        return n;
    }

    bool installed = true, table = false, chain = false, listError = false, failAdds = false;
    std::set<std::string> rules;
    std::vector<std::string> commands;
};

// Written exactly as the fake stores rules, so it serves both as a starting state and as the
// expected result.
const std::set<std::string> kAllOpen = {"udp dport 65258 accept", "tcp dport 65259 accept", "tcp dport 2102 accept"};

TEST(Firewall, SwitchesTheFirewallOnThenOpensAllThreePortsAndCommitsOnce) {
    FakeNft nft;
    Firewall firewall(nft);
    int commits = 0;
    EXPECT_TRUE(firewall.OpenFirewallPorts([&] { ++commits; }));
    EXPECT_TRUE(nft.chain);
    EXPECT_EQ(nft.rules, kAllOpen);
    EXPECT_EQ(commits, 1);
    // In the table's order: UDP discovery, the command port, the further port.
    std::vector<std::string> adds;
    // The rule set is sorted and loses the order of the adds, so that order is read from the
    // recorded commands.
    for (const std::string& c : nft.commands)
        if (c.rfind("add rule", 0) == 0) adds.push_back(c);
    ASSERT_EQ(adds.size(), 3u);
    EXPECT_NE(adds[0].find("udp dport 65258"), std::string::npos);
    EXPECT_NE(adds[1].find("tcp dport 65259"), std::string::npos);
    EXPECT_NE(adds[2].find("tcp dport 2102"), std::string::npos);
}

TEST(Firewall, WhatIsOpenAlreadyIsLeftAloneAndOnlyChangesAreCommitted) {
    struct Case {
        const char* name;
        std::set<std::string> rules;
        size_t adds;
        int commits;
    };
    // In the last case port 65258 is open for TCP only. That does not satisfy the UDP entry, so
    // one rule is added and committed once.
    const Case cases[] = {
        {"all open", kAllOpen, 0, 0},
        {"one missing", {"udp dport 65258 accept", "tcp dport 2102 accept"}, 1, 1},
        {"same port, other protocol", {"tcp dport 65258 accept", "tcp dport 65259 accept", "tcp dport 2102 accept"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNft nft;
        nft.table = nft.chain = true;
        nft.rules = c.rules;
        Firewall firewall(nft);
        int commits = 0;
        EXPECT_TRUE(firewall.OpenFirewallPorts([&] { ++commits; }));
        EXPECT_EQ(nft.Adds(), c.adds);
        EXPECT_EQ(commits, c.commits);
        for (const std::string& r : kAllOpen) EXPECT_TRUE(nft.rules.count(r)) << r;
    }
}

TEST(Firewall, FailuresAreReportedAsFalseAndStopAtTheFirst) {
    {
        SCOPED_TRACE("no nft");
        FakeNft nft;
        nft.installed = false;
        Firewall firewall(nft);
        int commits = 0;
        EXPECT_FALSE(firewall.OpenFirewallPorts([&] { ++commits; }));
        // One command is enough to find out that nft cannot be run; nothing else is tried.
        EXPECT_EQ(nft.commands.size(), 1u);
        EXPECT_EQ(commits, 0);
    }
    {
        SCOPED_TRACE("no right to read the rules");
        FakeNft nft;
        nft.listError = true;
        Firewall firewall(nft);
        EXPECT_FALSE(firewall.OpenFirewallPorts({}));
        // A listing that was refused must not be taken for a missing chain, or the helper would go
        // on to create the table.
        EXPECT_FALSE(nft.table);
    }
    {
        SCOPED_TRACE("adding refused");
        FakeNft nft;
        nft.table = nft.chain = true;
        nft.failAdds = true;
        Firewall firewall(nft);
        int commits = 0;
        EXPECT_FALSE(firewall.OpenFirewallPorts([&] { ++commits; }));
        // All three ports are missing, yet only one add is attempted: the first refusal ends the
        // run, and nothing is committed.
        EXPECT_EQ(nft.Adds(), 1u);
        EXPECT_EQ(commits, 0);
    }
}

TEST(Firewall, QueryReportsTheStateOfEachPort) {
    FakeNft nft;
    Firewall firewall(nft);
    auto ports = platform::DefaultFirewallPorts();
    // Starts as true so that the false expected below must have been written by the query. A
    // missing chain is a successful answer, "off", and not a failure.
    bool on = true;
    ASSERT_TRUE(firewall.FirewallQueryPort(&on, ports));
    EXPECT_FALSE(on);
    nft.table = nft.chain = true;
    nft.rules = {"tcp dport 65259 accept"};
    ASSERT_TRUE(firewall.FirewallQueryPort(&on, ports));
    EXPECT_TRUE(on);
    EXPECT_FALSE(ports[0].open);
    EXPECT_TRUE(ports[1].open);
    EXPECT_FALSE(ports[2].open);
}

}  // namespace
