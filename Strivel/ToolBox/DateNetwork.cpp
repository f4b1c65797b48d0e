/*
 * Shows and changes the unit's name, the settings of two network adapters and the system date and
 * time. A refresh timer rereads the adapters and would overwrite half-made edits, so editing an
 * address or switching DHCP stops it, and OnNetworkUpdate starts it again. A second timer keeps
 * the unit name current. Date and time edits collect in m_NewTime, which no timer touches, until
 * OnDateUpdate applies them. The address fields speak to the page through posted messages.
 */
#include "Strivel/ToolBox/DateNetwork.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"

namespace {

QLabel* Text(const char* text) {
    auto* l = new QLabel(text);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

QLabel* Line(const char* text) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, DialogBackgroundColour());
    l->setPalette(p);
    return l;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct StatusText {
    int number;
    const char* text;
};
// The position in the table is the adapter's operStatus value: 0 reads "Non Operational" and 5
// "Operational".
constexpr StatusText kStatus[] = {{2035, "Non Operational"}, {2036, "Unreasonable"}, {2037, "Disconnected"},
                                  {2038, "Connecting"},      {2039, "Connected"},    {2040, "Operational"}};

}  // namespace

CTouchIPAddressCtrl::CTouchIPAddressCtrl(QWidget* page) : m_pPage(page) {
    connect(this, &QPushButton::clicked, this, [this] { Edit(); });
}

// Stops the refresh before the number pad opens, so that a timer read cannot replace the address.
// A valid entry leaves it stopped and enables the update button; an invalid one keeps the old text
// and starts the refresh again.
void CTouchIPAddressCtrl::Edit() {
    ui::PostMessage(m_pPage, toolbox::kPauseRefresh, 1, 0);
    ui::PostMessage(m_pPage, toolbox::kStopRefresh, 0, 0);
    QString typed;
    double value = 0;
    if (!InvokeShowNumberPad("IP Address", QString(), &typed, &value, 0, 2)) return;
    // The typed text is checked and not the number, because a dotted address is not a single
    // number.
    if (platform::IsValidIPv4(typed.trimmed().toStdString())) {
        setText(typed.trimmed());
        ui::PostMessage(m_pPage, toolbox::kAddressChanged, ui::Dialog::ControlId(this), 0);
        return;
    }
    toolbox::ShowBigMessage("Error", "IP address is invalid", toolbox::kButtonsOk);
    ui::PostMessage(m_pPage, toolbox::kPauseRefresh, 2, 0);
}

CDlgSetDateNetwork::CDlgSetDateNetwork(QWidget* parent) : CDlgLangBase(parent) {
    // The network on the left, the date and the time on the right.
    SetClientSize(800, 470);
    AddControl(IDC_NAME_LABEL, Text("Unit name:"), QRect(10, 10, 150, 40));
    AddControl(IDC_NAME, new QPushButton, QRect(170, 10, 340, 40));
    AddControl(IDC_ETHERNET_1, new QPushButton("Ethernet 1"), QRect(10, 60, 150, 40));
    AddControl(IDC_ETHERNET_2, new QPushButton("Ethernet 2"), QRect(170, 60, 150, 40));
    // Checkable buttons stay pressed and so show the chosen adapter. They are not tied together,
    // so the code sets both states itself.
    for (int id : {IDC_ETHERNET_1, IDC_ETHERNET_2}) Item<QPushButton>(id)->setCheckable(true);
    AddControl(IDC_READ, new ui::PictureButton("Read"), QRect(400, 60, 110, 40));
    AddControl(IDC_ADAPTER, Line(""), QRect(10, 105, 500, 60));
    AddControl(IDC_DHCP_LABEL, Text("DHCP:"), QRect(10, 170, 150, 36));
    AddControl(IDC_DHCP, new ui::PictureButton, QRect(170, 170, 60, 36));
    AddControl(IDC_STATUS, Line("Retrieving TCP/IP Info in progress"), QRect(240, 170, 270, 36));
    const std::pair<int, const char*> labels[] = {{IDC_IP_LABEL, "IP Address:"}, {IDC_MASK_LABEL, "Subnet mask:"},
                                                  {IDC_GATEWAY_LABEL, "Default gateway:"}, {IDC_DNS_LABEL, "DNS server:"}};
    const int fields[] = {IDC_IP, IDC_MASK, IDC_GATEWAY, IDC_DNS};
    for (int i = 0; i < 4; ++i) {
        AddControl(labels[i].first, Text(labels[i].second), QRect(10, 212 + i * 44, 150, 38));
        AddControl(fields[i], new CTouchIPAddressCtrl(this), QRect(170, 212 + i * 44, 220, 38));
    }
    AddControl(IDC_NETWORK_UPDATE, new QPushButton("Update"), QRect(400, 344, 110, 38));
    EnableItem(IDC_NETWORK_UPDATE, false);

    AddControl(IDC_MONTH_LABEL, Text("Month"), QRect(530, 10, 110, 30));
    m_pMonth = new QComboBox;
    AddControl(IDC_MONTH, m_pMonth, QRect(530, 42, 110, 40));
    AddControl(IDC_DAY_LABEL, Text("Day"), QRect(650, 10, 60, 30));
    AddControl(IDC_DAY, new QPushButton, QRect(650, 42, 60, 40));
    AddControl(IDC_YEAR_LABEL, Text("Year"), QRect(720, 10, 70, 30));
    AddControl(IDC_YEAR, new QPushButton, QRect(720, 42, 70, 40));
    AddControl(IDC_TIME_LABEL, Text("Time:"), QRect(530, 100, 75, 40));
    AddControl(IDC_HOUR, new QPushButton, QRect(610, 100, 70, 40));
    AddControl(IDC_COLON, Text(":"), QRect(684, 100, 15, 40));
    AddControl(IDC_MINUTE, new QPushButton, QRect(702, 100, 70, 40));
    AddControl(IDC_DATE_UPDATE, new QPushButton("Update"), QRect(662, 155, 110, 40));
    EnableItem(IDC_DATE_UPDATE, false);
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(350, 400, 100, 60));

    // Qt sends activated only when the user picks an entry, so ShowClock can set the month without
    // enabling the update button.
    connect(m_pMonth, &QComboBox::activated, this, [this] {
        m_NewTime.month = uint16_t(m_pMonth->currentData().toInt());
        m_bTimeChanged = true;
        EnableItem(IDC_DATE_UPDATE, true);
    });
    // Stops the reads and hides the status line as well; kPauseRefresh below leaves that line
    // visible.
    Messages().On(toolbox::kStopRefresh, [this](ui::Message&) -> ui::LRESULT {
        KillTimer(kRefreshTimer);
        ShowItem(IDC_STATUS, false);
        return 0;
    });
    // The wParam chooses the direction: 1 stops the refresh, 2 starts it again.
    Messages().On(toolbox::kPauseRefresh, [this](ui::Message& m) -> ui::LRESULT {
        if (m.wParam == 1) KillTimer(kRefreshTimer);
        if (m.wParam == 2) StartRefresh();
        return 0;
    });
    Messages().On(toolbox::kAddressChanged, [this](ui::Message&) -> ui::LRESULT {
        EnableItem(IDC_NETWORK_UPDATE, true);
        return 0;
    });
}

bool CDlgSetDateNetwork::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

CObjConfig* CDlgSetDateNetwork::Unit() const {
    return m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr;
}

bool CDlgSetDateNetwork::OnInitDialog() {
    const QFont font = ui::MakeFont(12, 400, "MS Shell Dlg");
    for (int id : {IDC_MONTH, IDC_DAY, IDC_YEAR, IDC_HOUR, IDC_MINUTE, IDC_MONTH_LABEL, IDC_DAY_LABEL, IDC_YEAR_LABEL,
                   IDC_TIME_LABEL, IDC_COLON, IDC_NAME_LABEL, IDC_NAME})
        GetDlgItem(id)->setFont(font);
    SetDlgItemText(IDC_STATUS, LanguageText(2018, "Retrieving TCP/IP Info, Please wait"));
    // Stores months as 1 to 12 beside their names. ShowClock looks the month up by that number, so
    // the list has to be filled before the first call.
    for (int m = 0; m < 12; ++m) m_pMonth->addItem(kMonths[m], m + 1);
    toolbox::SetButtonImage(*this, IDC_READ, toolbox::kImageRefresh);
    toolbox::SetButtonImage(*this, ui::IDOK, toolbox::kImageOk);
    static constexpr std::pair<int, int> kTexts[] = {
        {IDC_NAME_LABEL, 2014}, {IDC_ETHERNET_1, 2015}, {IDC_ETHERNET_2, 2016}, {IDC_DHCP_LABEL, 2017},
        {IDC_IP_LABEL, 4012},   {IDC_MASK_LABEL, 2019}, {IDC_GATEWAY_LABEL, 2020}, {IDC_DNS_LABEL, 2021},
        {IDC_NETWORK_UPDATE, 1035}, {IDC_MONTH_LABEL, 1032}, {IDC_DAY_LABEL, 1033}, {IDC_YEAR_LABEL, 1034},
        {IDC_TIME_LABEL, 100},  {IDC_DATE_UPDATE, 1035}};
    for (auto [id, number] : kTexts) SetControlText(id, number, GetDlgItemText(id));
    ShowClock();
    // Which adapter is selected is known only after a successful read; if it fails, neither button
    // is checked and the timer tries again.
    if (ReadAdapters()) {
        Item<QPushButton>(IDC_ETHERNET_1)->setChecked(m_nSelected == 1);
        Item<QPushButton>(IDC_ETHERNET_2)->setChecked(m_nSelected == 0);
    }
    ShowUnitName();
    SetTimer(kRefreshTimer, kPeriod);
    SetTimer(kNameTimer, kPeriod);
    return true;
}

// Loads the whole current time into m_NewTime, so a later edit of one field keeps the other values
// from this moment. It runs on opening and after a successful update, not on a timer, so it does
// not disturb typing.
void CDlgSetDateNetwork::ShowClock() {
    m_NewTime = platform::CurrentLocalDateTime();
    m_pMonth->setCurrentIndex(m_pMonth->findData(int(m_NewTime.month)));
    SetDlgItemText(IDC_DAY, QString::number(m_NewTime.day));
    SetDlgItemText(IDC_YEAR, QString::number(m_NewTime.year));
    SetDlgItemText(IDC_HOUR, QString::number(m_NewTime.hour));
    SetDlgItemText(IDC_MINUTE, QString::asprintf("%02d", int(m_NewTime.minute)));
}

void CDlgSetDateNetwork::EditTimeField(int id) {
    QString typed;
    double value = 0;
    if (!InvokeShowNumberPad(LanguageText(toolbox::kTextCurrentValue, "Current Value"), QString(), &typed, &value, 1, 0))
        return;
    // Kept in 16 bits; a larger number is held at the top, where the check refuses it.
    const uint16_t v = uint16_t(std::min<long>(toolbox::LeadingNumber(typed), 0xFFFF));
    switch (id) {
    case IDC_DAY: m_NewTime.day = v; break;
    case IDC_YEAR: m_NewTime.year = v; break;
    case IDC_HOUR: m_NewTime.hour = v; break;
    case IDC_MINUTE: m_NewTime.minute = v; break;
    default: return;
    }
    SetDlgItemText(id, id == IDC_MINUTE ? QString::asprintf("%02d", int(v)) : QString::number(v));
    m_bTimeChanged = true;
    EnableItem(IDC_DATE_UPDATE, true);
}

void CDlgSetDateNetwork::OnDateUpdate() {
    // A date that does not exist (31 April, hour 25) is refused here, never
    // handed on to be rolled into another day.
    m_NewTime.second = 0;
    m_NewTime.milliseconds = 0;
    // The clock is touched only after the check succeeds. If either step fails, the typed values
    // stay and the button remains enabled for another try.
    if (platform::IsValidLocalDateTime(m_NewTime) && platform::SystemClock().SetLocalTime(m_NewTime)) {
        m_bTimeChanged = false;
        EnableItem(IDC_DATE_UPDATE, false);
        ShowClock();
        return;
    }
    toolbox::ShowBigMessage(LanguageText(149, "Error"), LanguageText(2007, "Unable to change system date/time."),
                            toolbox::kButtonsOk);
}

// Reads both adapters and shows the selected one. This replaces the address fields and the DHCP
// switch with the reported values, so it must not run on the timer while the user is editing. A
// failed read changes the status line only.
bool CDlgSetDateNetwork::ReadAdapters() {
    if (!platform::NetworkSettings().GetAdapters(m_Adapters)) {
        SetDlgItemText(IDC_STATUS, LanguageText(2034, "Error getting TCP/IP Info"));
        return false;
    }
    // On the first successful read, an adapter that is the only operational one is selected; if
    // both or neither are up, the initial choice stands. Later reads keep the user's choice.
    if (m_bFirstRead) {
        const bool up0 = m_Adapters[0].operStatus == platform::NetworkAdapter::kOperational;
        const bool up1 = m_Adapters[1].operStatus == platform::NetworkAdapter::kOperational;
        if (!up0 && up1) m_nSelected = 1;
        if (up0 && !up1) m_nSelected = 0;
        m_bFirstRead = false;
    }
    m_bDhcpShown = m_Adapters[m_nSelected].dhcpEnabled;
    SetDlgItemText(IDC_STATUS, LanguageText(2030, "TCP/IP Info received"));
    ShowAdapter(m_nSelected);
    return true;
}

// The single place that fills the network part from an adapter, used by the refresh and by the two
// Ethernet buttons. It also takes the DHCP state as the stored one, against which OnDhcpToggle
// compares.
void CDlgSetDateNetwork::ShowAdapter(uint8_t n) {
    m_nSelected = n;
    const platform::NetworkAdapter& a = m_Adapters[n];
    m_bDhcpShown = a.dhcpEnabled;
    // The bound protects the table access: a status of 6 or more gets the "Unknown status" text.
    const QString status = a.operStatus < std::size(kStatus)
                               ? LanguageText(kStatus[a.operStatus].number, kStatus[a.operStatus].text)
                               : LanguageText(2041, "Unknown status");
    SetDlgItemText(IDC_ADAPTER, QString::fromStdString(a.description) + "\r\n" + status + "\nMAC: " +
                                    QString::fromStdString(a.macAddress));
    Field(IDC_IP)->SetAddress(QString::fromStdString(a.ipAddress));
    Field(IDC_MASK)->SetAddress(QString::fromStdString(a.subnetMask));
    Field(IDC_GATEWAY)->SetAddress(QString::fromStdString(a.gateway));
    Field(IDC_DNS)->SetAddress(QString::fromStdString(a.dnsServer));
    toolbox::SetToggle(*this, IDC_DHCP, m_bDhcpShown);
    // Addresses can be edited only with DHCP off.
    for (int id : {IDC_IP, IDC_MASK, IDC_GATEWAY, IDC_DNS}) EnableItem(id, m_bDhcpShown == 0);
    m_bDhcpStored = m_bDhcpShown;
    // One missing adapter is enough to hide both selection buttons, as there is nothing left to
    // choose between.
    const uint8_t count =
        (m_Adapters[0].index == platform::NetworkAdapter::kNone || m_Adapters[1].index == platform::NetworkAdapter::kNone)
            ? 1
            : 2;
    // The buttons are touched only when the count changes, not on every refresh.
    if (count != m_nShownCount) {
        ShowItem(IDC_ETHERNET_1, count == 2);
        ShowItem(IDC_ETHERNET_2, count == 2);
        m_nShownCount = count;
    }
}

// Changes the page only; the adapter is set later by OnNetworkUpdate. The timer is stopped first,
// or the next read would flip the switch back.
void CDlgSetDateNetwork::OnDhcpToggle() {
    KillTimer(kRefreshTimer);
    ShowItem(IDC_STATUS, false);
    m_bDhcpShown = m_bDhcpShown ? 0 : 1;
    toolbox::SetToggle(*this, IDC_DHCP, m_bDhcpShown);
    for (int id : {IDC_IP, IDC_MASK, IDC_GATEWAY, IDC_DNS}) EnableItem(id, m_bDhcpShown == 0);
    // Going from DHCP to static and back leaves nothing to update, so the button goes off again.
    // With a stored static setup it stays on even after switching back, since the addresses can
    // differ.
    EnableItem(IDC_NETWORK_UPDATE, !(m_bDhcpStored == 1 && m_bDhcpShown == 1));
}

// Applies the switch and the four addresses to the selected adapter. The page is locked meanwhile
// by the disabled OK button and the wait cursor, and both are undone whether the call succeeds or
// fails.
void CDlgSetDateNetwork::OnNetworkUpdate() {
    EnableItem(IDC_NETWORK_UPDATE, false);
    if (m_bDhcpStored == 1 && m_bDhcpShown == 1) return;
    ShowItem(IDC_STATUS, true);
    SetDlgItemText(IDC_STATUS, LanguageText(2032, "Updating TCP/IP, Please wait"));
    EnableItem(ui::IDOK, false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    platform::INetworkSettings& net = platform::NetworkSettings();
    // The system is addressed by the adapter's own index, which is not the same as its position 0
    // or 1 on this page.
    const uint8_t index = m_Adapters[m_nSelected].index;
    bool ok;
    if (m_bDhcpShown == 0)
        ok = net.EnableStatic(index, Field(IDC_IP)->Address().toStdString(), Field(IDC_MASK)->Address().toStdString(),
                              Field(IDC_GATEWAY)->Address().toStdString(), Field(IDC_DNS)->Address().toStdString());
    else
        ok = net.EnableDHCP(index);
    QApplication::restoreOverrideCursor();
    if (ok) {
        // From here on the new state is the one later toggles are compared with. A failed call
        // leaves the old one in place.
        m_bDhcpStored = m_bDhcpShown;
        net.UpdateRegistry();
        if (CObjConfig* u = Unit()) {
            // The unit's configuration stores 1 for DHCP and 2 for static addresses, and is then
            // sent on through the host.
            u->SetByte(50, m_bDhcpShown ? 1 : 2);
            toolbox::SendToHost(UM_SEND_CONFIG_ALL, UM_SEND_CONFIG_ALL, 0);
        }
    } else {
        toolbox::ShowBigMessage(LanguageText(149, "Error"), LanguageText(2033, "Unable to set network settings"),
                                toolbox::kButtonsOk);
    }
    EnableItem(ui::IDOK, true);
    SetDlgItemText(IDC_STATUS, LanguageText(2018, "Retrieving TCP/IP Info in progress"));
    // Resumes the reads after success and failure alike, so the fields go back to showing what the
    // adapter reports.
    StartRefresh();
}

void CDlgSetDateNetwork::StartRefresh() {
    // A timer that is already running is left alone.
    if (!Timers().IsRunning(kRefreshTimer)) SetTimer(kRefreshTimer, kPeriod);
}

void CDlgSetDateNetwork::ShowUnitName() {
    const CObjConfig* u = Unit();
    const QString name = u ? QString::fromStdString(u->GetString(1)) : QString();
    // Runs on every tick of the name timer, so the text is set only when it differs.
    if (GetDlgItemText(IDC_NAME) != name) SetDlgItemText(IDC_NAME, name);
}

// The keyboard starts empty instead of with the present name. A confirmed name goes into string 1
// of the unit's configuration, the same one ShowUnitName reads, so the next tick finds it
// unchanged.
void CDlgSetDateNetwork::OnUnitName() {
    const QString blank = LanguageText(154, "Error: Blank value not supported.");
    const QString prompt = LanguageText(582, "Enter unit name:");
    QString name;
    if (!InvokeShowKeyboard(&blank, &prompt, &name, 0, 0, kLongestName)) return;
    SetDlgItemText(IDC_NAME, name);
    if (CObjConfig* u = Unit()) {
        u->SetString(1, name.toStdString());
        toolbox::SendToHost(UM_SEND_CONFIG_ALL, UM_SEND_CONFIG_ALL, 0);
    }
}

void CDlgSetDateNetwork::OnTimer(int id) {
    if (id == kRefreshTimer) ReadAdapters();
    if (id == kNameTimer) ShowUnitName();
}

// Closing the window does not pass through the OK branch of OnCommand, so both places stop the two
// timers.
void CDlgSetDateNetwork::OnClose() {
    KillTimer(kRefreshTimer);
    KillTimer(kNameTimer);
    CDlgLangBase::OnClose();
}

void CDlgSetDateNetwork::OnCommand(int id) {
    switch (id) {
    case IDC_DAY:
    case IDC_YEAR:
    case IDC_HOUR:
    case IDC_MINUTE: EditTimeField(id); return;
    case IDC_DATE_UPDATE: OnDateUpdate(); return;
    case IDC_READ: ReadAdapters(); return;
    case IDC_ETHERNET_1:
    case IDC_ETHERNET_2: {
        // The numbering is crossed: "Ethernet 1" shows adapter 1 and "Ethernet 2" shows adapter 0.
        // OnInitDialog uses the same mapping, so both have to change together.
        const uint8_t n = id == IDC_ETHERNET_1 ? 1 : 0;
        Item<QPushButton>(IDC_ETHERNET_1)->setChecked(n == 1);
        Item<QPushButton>(IDC_ETHERNET_2)->setChecked(n == 0);
        // Shows the values from the last read without asking the system again.
        ShowAdapter(n);
        return;
    }
    case IDC_DHCP: OnDhcpToggle(); return;
    case IDC_NETWORK_UPDATE: OnNetworkUpdate(); return;
    case IDC_NAME: OnUnitName(); return;
    case IDC_IP:
    case IDC_MASK:
    case IDC_GATEWAY:
    case IDC_DNS: return;  // the field edits itself
    case ui::IDOK:
        KillTimer(kRefreshTimer);
        KillTimer(kNameTimer);
        // Leaves the switch so that the base class still handles OK and closes the page.
        break;
    default: break;
    }
    CDlgLangBase::OnCommand(id);
}
