#pragma once

// The log player's curve window: while the log player runs (or the plant
// link asks for the compact window) the curves show in this top-level window
// instead of the main view. It draws up to three of the main view's panel
// displays side by side (stacked for the plant link's variant 1) and reports
// a click on a panel and its own activation to the main view.

#include <array>
#include <cstdint>
#include <memory>

#include <QString>

#include "Platform/Ui/Dialog.h"
#include "Shared/Contracts/ChannelDataBlock.h"

class CCommDoc;
class CCurveBase;

class CDlgCurves : public ui::Dialog {
public:
    static constexpr int kChannels = 20;

    // `owner` gets the window's messages.
    CDlgCurves(CCommDoc* doc, QObject* owner, QWidget* parent = nullptr);

    // The main view's display of a slot (0 to 2), not owned; null empties it.
    void SetSlot(int slot, CCurveBase* display) { m_pSlot[size_t(slot)] = display; }
    CCurveBase* Slot(int slot) const { return m_pSlot[size_t(slot)]; }
    // Per shown channel, from the view's refresh.
    void SetSlotData(uint8_t singleChannel, uint32_t ignored, uint32_t channelValue, int32_t learnFigure, int32_t channel,
                     uint8_t status, const QString& partText, CurvePtr reference, CurvePtr run);
    void SetCaptionText(const QString& text);
    // The panel index (0 to 2) of a point, as a click reports it.
    int PanelAt(const QPoint& point) const;
    void SetStacked(bool stacked) { m_bStacked = stacked; }
    // What the last refresh handed over for a channel.
    const CurvePtr& RunCurve(int channel) const { return m_spRun[size_t(channel)]; }
    const CurvePtr& ReferenceCurve(int channel) const { return m_spReference[size_t(channel)]; }
    uint8_t Status(int channel) const { return m_nStatus[size_t(channel)]; }
    int32_t LearnFigure(int channel) const { return m_nLearnFigure[size_t(channel)]; }

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override { return (void)dc, true; }

private:
    CCommDoc* m_pDoc;
    QObject* m_pOwner;
    std::array<CCurveBase*, 3> m_pSlot{};
    std::array<uint32_t, kChannels> m_nChannelValue{};
    std::array<CurvePtr, kChannels> m_spReference;
    std::array<CurvePtr, kChannels> m_spRun;
    std::array<int32_t, kChannels> m_nLearnFigure{};
    std::array<int32_t, kChannels> m_nChannel{};
    std::array<uint8_t, kChannels> m_nStatus{};
    int32_t m_nPanelWidth = 0;
    QString m_strPartText;
    uint8_t m_bSingleChannel = 0;
    int32_t m_nChosenSlot = 0;
    bool m_bStacked = false;
};
