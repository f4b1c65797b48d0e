/*
 * Declares a paging base with two channel pages on top, two lamp pages and a port chooser. The
 * base owns the window position and the Previous and Next handling, and calls the pure virtual
 * Redraw whenever the window moves, so a derived page only has to fill three columns from its
 * per-channel arrays. The lamp pages hold their states in plain members and paint them on demand.
 * Public data members are inputs that the owner sets before the dialog is initialised.
 */
#pragma once

// The pages that show what the host pushes: headroom and capability per
// channel, the I/O status lamps, the Advanced I/O outputs, and the choice of
// the serial port for the real-time data.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfigContainer.h"

class QComboBox;

class CDlgToolBase : public CDlgLangBase {
    Q_OBJECT
public:
    // IDC_COLUMN_1 stands for three ids, 1018 to 1020, so the two that follow it must stay free.
    enum : int { IDC_CHANNEL_LABEL = 1010, IDC_COLUMN_1 = 1018, IDC_PREVIOUS = 1012, IDC_NEXT = 1014 };
    // Value kinds of SetValueText.
    enum : int { kForce = 1, kPercent = 2, kWhole = 3, kTwoDecimals = 4 };
    // Size of the per-channel arrays and the cap applied by Channels, which keeps column indexes
    // inside them.
    static constexpr int kMostChannels = 20;

    CDlgToolBase(QWidget* parent);

    // Set this before the dialog opens: visible columns and paging buttons are chosen from it
    // once, at init.
    uint8_t m_nChannelCount = 0;
    uint8_t m_nForceUnit = 0;  // 0 lbf, 1 kgf, 2 N
    uint8_t FirstChannel() const { return m_nFirstChannel; }

    // The text of a value of `kind` (a force is given in lbf).
    static QString ValueText(int kind, double value, uint8_t forceUnit);
    void SetValueText(int id, int kind, double value);

    void OnCommand(int id) override;

protected:
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    int Channels() const { return m_nChannelCount > kMostChannels ? kMostChannels : m_nChannelCount; }
    void InitPaging();
    // Called after each paging step and each accepted SetValues. It must refresh the column
    // headings too, as they change with the window.
    virtual void Redraw() = 0;
    void AddColumnLabels();

    // Zero-based channel in the left column. It stays 0 with three channels or fewer, and
    // otherwise ends at Channels() - 3.
    uint8_t m_nFirstChannel = 0;
};

class CDlgHeadroom : public CDlgToolBase {
    Q_OBJECT
public:
    enum : int { IDD = 105, IDC_HEADROOM_LABEL = 1008, IDC_HEADROOM_1 = 1117, IDC_LEARN_1 = 1120, IDC_RUN_1 = 1123,
                 IDC_LEARN_MARK = 1152, IDC_RUN_MARK = 1155 };
    explicit CDlgHeadroom(QWidget* parent = nullptr);

    // A channel's learn-curve peak a and last run peak b, in lbf.
    void SetValues(int channel, double a, double b);

protected:
    bool OnInitDialog() override;
    void Redraw() override;

private:
    std::array<double, kMostChannels> m_Headroom{}, m_LearnPeak{}, m_RunPeak{};
    // False until a learn peak above zero has arrived. A later peak of zero or less sets it back,
    // and the column returns to "No data".
    std::array<bool, kMostChannels> m_bReceived{};
};

class CDlgCPK : public CDlgToolBase {
    Q_OBJECT
public:
    enum : int { IDD = 3016, IDC_Z1_LABEL = 1021, IDC_Z2_LABEL = 1015, IDC_Z3_LABEL = 1016, IDC_AVG_LABEL = 1017,
                 // IDC_MARK_1 begins a block of twelve ids, 1023 to 1034, for three columns of
                 // four marks.
                 IDC_Z1_1 = 1126, IDC_Z2_1 = 1129, IDC_Z3_1 = 1132, IDC_AVG_1 = 1135, IDC_MARK_1 = 1023,
                 IDC_CLEAR = 1060 };
    // The zone flags must remain bits 0 to 2 in zone order, because the average tests them by
    // shifting.
    enum : uint8_t { kZone1Absent = 0x01, kZone2Absent = 0x02, kZone3Absent = 0x04, kNoResult = 0x08 };
    explicit CDlgCPK(QWidget* parent = nullptr);

    uint8_t m_nMachineType = 0;
    // Nonzero hides the Clear button, so a viewer cannot ask the host to clear the histories.
    uint8_t m_bViewerMode = 0;

    void SetValues(int channel, double z1, double z2, double z3, uint8_t flags);
    bool Zoned() const;

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void Redraw() override;

private:
    void ShowColumn(int column, bool values, bool marks);

    std::array<std::array<double, 3>, kMostChannels> m_Zones{};
    std::array<uint8_t, kMostChannels> m_Flags{};
    bool m_bCleared = false;
};

class CDlgIOStatus : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 102 };
    // Marks that no input state is known yet. It is compared as a whole value, before the single
    // bits are looked at.
    static constexpr uint8_t kNoInputs = 254;
    explicit CDlgIOStatus(QWidget* parent = nullptr);

    uint8_t m_nInputs = kNoInputs;
    std::array<uint8_t, 6> m_Outputs{};
    // 0 shows four outputs, any other value six. The current gains appear only above 1.
    uint8_t m_nHardware = 0;
    int32_t m_nGain1 = 0, m_nGain2 = 0;

    void SetInputs(uint8_t inputs);
    void SetOutput(int n, bool on);
    static QString GainText(int32_t gain);

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    void OnPaint(ui::DeviceContext& dc) override;
};

class CDlgAdvanceIO : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 129, IDC_REQUEST = 1070, IDC_STATUS = 1071 };
    explicit CDlgAdvanceIO(QWidget* parent = nullptr);

    uint8_t m_nHardware = 0;
    std::array<uint8_t, 6> m_Outputs{};
    bool Received() const { return m_bReceived; }

    void SetOutputStatus(uint32_t bits);
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    void OnPaint(ui::DeviceContext& dc) override;

private:
    // Dropped when a request is sent and set by SetOutputStatus. The lamps are drawn only while it
    // is true.
    bool m_bReceived = false;
};

class CDlgRealTimeDataSettings : public ui::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 132, IDC_METHOD = 1079, IDC_PORTS = 1074, IDC_CONNECT = 1077 };
    static constexpr uint8_t kMostPorts = 10;
    explicit CDlgRealTimeDataSettings(QWidget* parent = nullptr);

    CObjConfigContainer* m_pConfigContainer = nullptr;
    // The serial ports present; the default asks the serial-port module.
    std::function<std::vector<uint8_t>()> m_fnListPorts;
    bool Connected() const { return m_bConnected; }
    QStringList Items() const;

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void FillList();

    // The page's own view of the link, taken from the unit record at init and then switched by the
    // Connect button without waiting for the host.
    bool m_bConnected = false;
    QComboBox* m_pPorts;
};
