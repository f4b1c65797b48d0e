// The date, time and network page: the clock is set only to a time that
// exists and through the platform's clock; the adapters are read and
// changed through the platform's network settings; the unit name and the
// address mode go into the unit settings record and are reported.

#include <QComboBox>
#include <QPushButton>

#include "Platform/NetworkSettings.h"
#include "Platform/SystemClock.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Strivel/ToolBox/DateNetwork.h"
#include "Strivel/ToolBox/tests/ToolBoxTestKit.h"

using namespace tbtest;
using platform::NetworkAdapter;

namespace {

TEST(ClockFields, OnlyTimesThatExistAreValid) {
    struct Case {
        const char* name;
        platform::LocalDateTime t;
        bool valid;
    };
    // The fields run year, month, a third one left at 0 here, day, hour and minute. 2028 divides
    // by 4 and so has a 29 February; 2100 divides by 100 but not by 400 and so has none.
    const Case cases[] = {
        {"30 April", {2026, 4, 0, 30, 12, 0}, true},
        {"31 April", {2026, 4, 0, 31, 12, 0}, false},
        {"29 February of a leap year", {2028, 2, 0, 29, 0, 0}, true},
        {"29 February of a common year", {2026, 2, 0, 29, 0, 0}, false},
        {"29 February 1900 rule", {2100, 2, 0, 29, 0, 0}, false},
        {"hour 25", {2026, 5, 0, 1, 25, 0}, false},
        {"minute 60", {2026, 5, 0, 1, 23, 60}, false},
        {"month 13", {2026, 13, 0, 1, 0, 0}, false},
        {"day 0", {2026, 1, 0, 0, 0, 0}, false},
        {"year 0", {0, 1, 0, 1, 0, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::IsValidLocalDateTime(c.t), c.valid) << c.name;
    EXPECT_EQ(platform::ClockText({2026, 4, 0, 30, 7, 5, 9}), "2026-04-30 07:05:09");
}

TEST(Addresses, OnlyDottedQuadsAreValid) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The whole text must be the address: a space in front or anything after the fourth field
    // fails it. Each field is limited to 255, and a leading zero as in 01 is refused too.
    for (Case c : {Case{"192.168.1.20", true}, Case{"0.0.0.0", true}, Case{"256.1.1.1", false},
                   Case{"1.2.3", false}, Case{"1.2.3.4.5", false}, Case{"01.2.3.4", false}, Case{" 1.2.3.4", false},
                   Case{"1.2.3.4;reboot", false}, Case{"", false}})
        EXPECT_EQ(platform::IsValidIPv4(c.text), c.valid) << c.text;
    struct Mask {
        const char* text;
        int prefix;
    };
    for (Mask m : {Mask{"255.255.255.0", 24}, Mask{"255.255.0.0", 16}, Mask{"0.0.0.0", 0}, Mask{"255.0.255.0", -1},
                   Mask{"x", -1}})
        EXPECT_EQ(platform::MaskPrefixLength(m.text), m.prefix) << m.text;
}

class NetworkPage : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        unit = std::make_shared<CObjConfigDevice>();
        unit->SetString(1, "Press 1");
        container.m_spConfigDevice = unit;
        // The three numbers are the DHCP flag, the link state and the adapter's index. State 2 is
        // shown as Disconnected and 5 as Operational, so the first adapter is a DHCP one that is
        // down and the second a fixed one that is up.
        net.adapters[0] = {"enp1s0", "10.0.0.5", "255.255.255.0", "10.0.0.1", "10.0.0.1", 1, 2, 0, "aa:bb"};
        net.adapters[1] = {"enp2s0", "192.168.5.9", "255.255.0.0", "192.168.0.1", "192.168.0.2", 0, 5, 1, "cc:dd"};
        platform::SetNetworkSettings(&net);
        platform::SetSystemClock(&clock);
    }
    void TearDown() override {
        // The platform was given plain pointers to members of this fixture. They are cleared here
        // because the members end with the test and the pointers would dangle in the next one.
        platform::SetNetworkSettings(nullptr);
        platform::SetSystemClock(nullptr);
    }
    void Open(CDlgSetDateNetwork& page) {
        // The container has to be set before Create, because the created page already shows the
        // unit's name from the record.
        page.m_pConfigContainer = &container;
        page.Create();
    }
    CObjConfigContainer container;
    std::shared_ptr<CObjConfigDevice> unit;
    platform::FakeNetworkSettings net;
    platform::RecordingSystemClock clock;
};

TEST_F(NetworkPage, ItOpensOnTheAdapterThatIsUp) {
    CDlgSetDateNetwork page;
    Open(page);
    EXPECT_EQ(page.Selected(), 1);
    EXPECT_TRUE(page.Item<QPushButton>(CDlgSetDateNetwork::IDC_ETHERNET_1)->isChecked());
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_IP), "192.168.5.9");
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_ADAPTER), "enp2s0\r\nOperational\nMAC: cc:dd");
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_NAME), "Press 1");
    EXPECT_TRUE(page.GetDlgItem(CDlgSetDateNetwork::IDC_ETHERNET_2)->isVisibleTo(&page));
    // The buttons run against the indexes: the first button stands for adapter 1 and the second
    // for adapter 0. This click therefore leaves the adapter that is up and shows enp1s0.
    uitest::Click(page, CDlgSetDateNetwork::IDC_ETHERNET_2);
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_ADAPTER), "enp1s0\r\nDisconnected\nMAC: aa:bb");
    EXPECT_FALSE(page.GetDlgItem(CDlgSetDateNetwork::IDC_IP)->isEnabled()) << "DHCP: no fixed addresses";
    page.EndDialog(ui::IDOK);
}

TEST_F(NetworkPage, OneAdapterHidesTheAdapterButtonsAndAnUnreadableListSaysSo) {
    // An empty entry counts as no adapter. With one left there is nothing to choose between, so
    // both buttons go and not just the second.
    net.adapters[1] = NetworkAdapter{};
    {
        CDlgSetDateNetwork page;
        Open(page);
        EXPECT_FALSE(page.GetDlgItem(CDlgSetDateNetwork::IDC_ETHERNET_1)->isVisibleTo(&page));
        EXPECT_FALSE(page.GetDlgItem(CDlgSetDateNetwork::IDC_ETHERNET_2)->isVisibleTo(&page));
        page.EndDialog(ui::IDOK);
    }
    net.readable = false;
    CDlgSetDateNetwork page;
    Open(page);
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_STATUS), "Error getting TCP/IP Info");
    page.EndDialog(ui::IDOK);
}

TEST_F(NetworkPage, FixedAddressesGoToTheAdapterAndTheModeIntoTheRecord) {
    RecordingHost host({UM_SEND_CONFIG_ALL});
    CDlgSetDateNetwork page;
    Open(page);
    uitest::Click(page, CDlgSetDateNetwork::IDC_ETHERNET_2);  // the DHCP adapter
    // Switching DHCP off is a change in itself, so Update becomes available before an address is
    // touched.
    uitest::Click(page, CDlgSetDateNetwork::IDC_DHCP);
    EXPECT_TRUE(page.GetDlgItem(CDlgSetDateNetwork::IDC_NETWORK_UPDATE)->isEnabled());
    // An address with a field above 255 is refused and leaves the field as it was.
    QString refusal;
    OnModalWith(kPadPoint, [&](ui::Dialog& pad) {
        // The box's answer is queued before the typing, since it is the confirmed entry that
        // brings the box up.
        NextBoxAnswers(kBoxOk, &refusal);
        TypeOnPad(pad, "10.0.0.300");
    });
    uitest::Click(page, CDlgSetDateNetwork::IDC_IP);
    EXPECT_EQ(refusal, "IP address is invalid");
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_IP), "10.0.0.5");
    NextPadTypes("10.0.0.77");
    uitest::Click(page, CDlgSetDateNetwork::IDC_IP);
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_IP), "10.0.0.77");
    uitest::Click(page, CDlgSetDateNetwork::IDC_NETWORK_UPDATE);
    PumpUntil([&] { return !host.seen.empty(); });
    const auto changes = net.Changes();
    // One edited field still sends a full set: the mask goes along unchanged with the new address,
    // for adapter index 0, and a single commit follows.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].dhcp);
    EXPECT_EQ(changes[0].index, 0);
    EXPECT_EQ(changes[0].ip, "10.0.0.77");
    EXPECT_EQ(changes[0].mask, "255.255.255.0");
    EXPECT_EQ(net.Commits(), 1);
    EXPECT_EQ(unit->GetByte(50), 2);
    EXPECT_EQ(host.CallsW(), (std::vector<std::pair<unsigned, ui::WPARAM>>{{UM_SEND_CONFIG_ALL, 1240}}));
    page.EndDialog(ui::IDOK);
}

TEST_F(NetworkPage, DhcpAgainOnADhcpAdapterLeavesUpdateOff) {
    CDlgSetDateNetwork page;
    Open(page);
    uitest::Click(page, CDlgSetDateNetwork::IDC_ETHERNET_2);
    uitest::Click(page, CDlgSetDateNetwork::IDC_DHCP);
    // The second click returns the page to the state the adapter already has, so there is nothing
    // left to update.
    uitest::Click(page, CDlgSetDateNetwork::IDC_DHCP);
    EXPECT_FALSE(page.GetDlgItem(CDlgSetDateNetwork::IDC_NETWORK_UPDATE)->isEnabled());
    page.EndDialog(ui::IDOK);
}

TEST_F(NetworkPage, TheClockIsAskedOnlyForATimeThatExists) {
    CDlgSetDateNetwork page;
    Open(page);
    // Minutes show two digits, hours none.
    NextPadTypes("5");
    uitest::Click(page, CDlgSetDateNetwork::IDC_MINUTE);
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_MINUTE), "05");
    NextPadTypes("5");
    uitest::Click(page, CDlgSetDateNetwork::IDC_HOUR);
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_HOUR), "5");
    EXPECT_TRUE(page.GetDlgItem(CDlgSetDateNetwork::IDC_DATE_UPDATE)->isEnabled());

    auto* month = page.findChild<QComboBox*>();
    month->setCurrentIndex(3);  // April
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself. The list starts with January at 0, which makes April 3.
    emit month->activated(3);
    NextPadTypes("2027");
    uitest::Click(page, CDlgSetDateNetwork::IDC_YEAR);
    // The day field accepts 31 by itself; the date is judged as a whole only when Update is
    // clicked.
    NextPadTypes("31");
    uitest::Click(page, CDlgSetDateNetwork::IDC_DAY);
    QString refusal;
    NextBoxAnswers(kBoxOk, &refusal);
    uitest::Click(page, CDlgSetDateNetwork::IDC_DATE_UPDATE);
    EXPECT_EQ(refusal, "Unable to change system date/time.");
    EXPECT_TRUE(clock.Requests().empty()) << "31 April reached the clock";
    EXPECT_EQ(page.GetDlgItemText(CDlgSetDateNetwork::IDC_DAY), "31") << "kept for correction";

    NextPadTypes("30");
    uitest::Click(page, CDlgSetDateNetwork::IDC_DAY);
    uitest::Click(page, CDlgSetDateNetwork::IDC_DATE_UPDATE);
    const auto asked = clock.Requests();
    ASSERT_EQ(asked.size(), 1u);
    // The entered 5 and 05 both arrive as numbers and the seconds are sent as 0. After the
    // accepted request, Update is off again until another field changes.
    EXPECT_EQ(platform::ClockText(asked[0]), "2027-04-30 05:05:00");
    EXPECT_FALSE(page.GetDlgItem(CDlgSetDateNetwork::IDC_DATE_UPDATE)->isEnabled());
    page.EndDialog(ui::IDOK);
}

TEST_F(NetworkPage, TheUnitNameGoesIntoTheRecordAndIsReportedBeforeTheUnitsCopyCanReplaceIt) {
    // The host reads the record when the report reaches it, as the real view does.
    std::vector<std::string> reported;
    RecordingHost host({UM_SEND_CONFIG_ALL}, [&](ui::Message&) {
        reported.push_back(container.m_spConfigDevice ? container.m_spConfigDevice->GetString(1) : "<none>");
    });
    CDlgSetDateNetwork page;
    Open(page);
    NextKeyboardTypes("Line 4 press");
    uitest::Click(page, CDlgSetDateNetwork::IDC_NAME);
    // The unit's own copy of the record (the old name) arrives next.
    auto fromUnit = std::make_shared<CObjConfigDevice>();
    fromUnit->SetString(1, "Press 1");
    // The record is swapped right after the click, before events are pumped. A report that reached
    // the host only during the pump would read "Press 1" here, so the name has to be reported
    // within the click. The fixture's own pointer keeps the first record alive for the check
    // below.
    container.m_spConfigDevice = fromUnit;
    PumpUntil([&] { return !host.seen.empty(); });
    EXPECT_EQ(unit->GetString(1), "Line 4 press");
    EXPECT_EQ(reported, (std::vector<std::string>{"Line 4 press"})) << "the name never reached the unit";
    EXPECT_EQ(host.CallsW(), (std::vector<std::pair<unsigned, ui::WPARAM>>{{UM_SEND_CONFIG_ALL, 1240}}));
    page.EndDialog(ui::IDOK);
}

}  // namespace
