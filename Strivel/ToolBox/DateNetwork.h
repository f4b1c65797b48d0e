#pragma once

// The date, time and network page: the PC's clock, the addresses of one of
// its two Ethernet adapters and the unit's name. The clock and the adapters
// are changed through the platform's interfaces; the unit name and the
// address mode go into the unit settings record.

#include <QPushButton>

#include "Platform/NetworkSettings.h"
#include "Platform/SystemClock.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfigContainer.h"

class QComboBox;

namespace toolbox {
// Messages of the address fields to their page.
constexpr unsigned kPauseRefresh = 1378;      // wParam 1 pause, 2 resume
constexpr unsigned kStopRefresh = 1374;
constexpr unsigned kAddressChanged = ui::WM_USER + 0x3A2;  // wParam the field's number
}  // namespace toolbox

// An address field: a touch opens the number pad for a whole address.
class CTouchIPAddressCtrl : public QPushButton {
    Q_OBJECT
public:
    explicit CTouchIPAddressCtrl(QWidget* page);
    void SetAddress(const QString& address) { setText(address); }
    QString Address() const { return text(); }
    void Edit();

private:
    QWidget* m_pPage;
};

class CDlgSetDateNetwork : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 516,
        IDC_NAME_LABEL = 1055,
        IDC_NAME = 1054,
        IDC_ETHERNET_1 = 1072,
        IDC_ETHERNET_2 = 1076,
        IDC_ADAPTER = 1078,
        IDC_DHCP_LABEL = 1052,
        IDC_DHCP = 1042,
        IDC_STATUS = 1059,
        IDC_IP_LABEL = 1048,
        IDC_IP = 1043,
        IDC_MASK_LABEL = 1049,
        IDC_MASK = 1044,
        IDC_GATEWAY_LABEL = 1050,
        IDC_GATEWAY = 1045,
        IDC_DNS_LABEL = 1051,
        IDC_DNS = 1047,
        IDC_READ = 1053,
        IDC_NETWORK_UPDATE = 1116,
        IDC_MONTH_LABEL = 1111,
        IDC_MONTH = 1105,
        IDC_DAY_LABEL = 1112,
        IDC_DAY = 1108,
        IDC_YEAR_LABEL = 1113,
        IDC_YEAR = 1109,
        IDC_TIME_LABEL = 1114,
        IDC_HOUR = 1106,
        IDC_COLON = 1115,
        IDC_MINUTE = 1107,
        IDC_DATE_UPDATE = 1110,
    };
    static constexpr int kRefreshTimer = 1, kNameTimer = 2, kPeriod = 1000;
    static constexpr int kLongestName = 20;

    explicit CDlgSetDateNetwork(QWidget* parent = nullptr);

    CObjConfigContainer* m_pConfigContainer = nullptr;

    const platform::LocalDateTime& NewTime() const { return m_NewTime; }
    uint8_t Selected() const { return m_nSelected; }

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    void OnTimer(int id) override;
    void OnClose() override;

private:
    CObjConfig* Unit() const;
    void ShowClock();
    void EditTimeField(int id);
    void OnDateUpdate();
    bool ReadAdapters();
    void ShowAdapter(uint8_t n);
    void OnDhcpToggle();
    void OnNetworkUpdate();
    void ShowUnitName();
    void OnUnitName();
    void StartRefresh();
    CTouchIPAddressCtrl* Field(int id) const { return Item<CTouchIPAddressCtrl>(id); }

    platform::LocalDateTime m_NewTime;
    bool m_bTimeChanged = false;
    platform::NetworkAdapters m_Adapters;
    uint8_t m_nSelected = 0;
    bool m_bFirstRead = true;
    uint8_t m_nShownCount = 0;
    uint8_t m_bDhcpShown = 0;
    uint8_t m_bDhcpStored = 0;
    QComboBox* m_pMonth;
};
