#pragma once

// A parser object on one cutter: the contract's operations over a
// StrokeFeeder. The settings come from the capture record in force: the
// channel block's record of the group's channel (in multi-reference operation
// the current reference's), else the module's defaults. They are taken up
// between strokes, so a change never cuts a stroke short.
//
// ClearCurve and ResetChannel may come from other threads than the one that
// feeds batches; they only leave a request that the next AddPoints carries
// out before it cuts, so the stroke the analyzer is working on stays whole.

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "Modules/ParserCore/StrokeFeeder.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjConfigSC.h"

namespace strivel {

template <class Cutter>
class CCutterParser : public CParserBase {
public:
    bool AddPoints(double* points, int count) override {
        m_pPoints = nullptr;
        m_nCount = 0;
        try {
            CarryOutRequests();
            if (m_feeder.Cut().Idle()) m_feeder.Cut().Configure(SettingsInForce());
            m_feeder.SetBacklogLimit(size_t(m_feeder.Cut().CurrentSettings().maxLength) * kBacklogStrokes);
            if (!m_feeder.Add(points, count > 0 ? size_t(count) : 0)) return false;
        } catch (const std::exception& e) {
            platform::DebugTrace(std::string("Parser: batch dropped: ") + e.what());
            m_feeder.Cut().Restart();
            return false;
        }
        std::vector<double>& curve = m_feeder.Curve();
        m_pPoints = curve.data();
        m_nCount = int32_t(curve.size());
        return true;
    }

    void ClearCurve() override { m_bClearRequested = true; }
    void AttachSource(void* source) override { m_pSource = source; }
    void ResetChannel(int /*channel*/) override { m_bResetRequested = true; }

protected:
    // Strokes' worth of values that the backlog may hold.
    static constexpr size_t kBacklogStrokes = 4;

    CCutterParser(uint8_t unitMode, int group, std::unique_ptr<CObjConfigSC> defaults)
        : m_nGroup(group), m_pDefaults(std::move(defaults)) {
        m_nUnitMode = unitMode;
    }

    // The block's capture record of the parser's kind for a channel, or null.
    virtual std::shared_ptr<const CObjConfig> BlockRecord(const CChannelBase& block, int channel) const = 0;
    // The cutter's settings from a capture record.
    virtual typename Cutter::Settings SettingsFrom(const CObjConfig& record) const = 0;

    const CObjConfig& Defaults() const { return *m_pDefaults; }

    int m_nGroup = 0;
    void* m_pSource = nullptr;

private:
    typename Cutter::Settings SettingsInForce() {
        // A copy of the handle keeps the record alive while a writer replaces it.
        std::shared_ptr<const CObjConfig> record;
        if (m_pChannel) record = BlockRecord(*m_pChannel, ChannelInForce(*m_pChannel));
        if (!record) return SettingsFrom(*m_pDefaults);
        // A stored record is never changed in place (a writer publishes a
        // changed copy), so the settings of the same record, held here, hold
        // until the record, the maximum length or the unit mode changes.
        if (record != m_settingsRecord || m_nMaxLength != m_nSettingsMaxLength || m_nUnitMode != m_nSettingsUnitMode) {
            m_settings = SettingsFrom(*record);
            m_settingsRecord = std::move(record);
            m_nSettingsMaxLength = m_nMaxLength;
            m_nSettingsUnitMode = m_nUnitMode;
        }
        return m_settings;
    }

    int ChannelInForce(const CChannelBase& block) const {
        const bool multiReference = block.m_nBlockUnitMode == 10 || block.m_bMultiReference;
        const int reference = block.m_nCurReference[0];
        if (m_nGroup == 0 && multiReference && CChannelBase::IsChannel(reference)) return reference;
        return m_nGroup;
    }

    void CarryOutRequests() {
        if (m_bResetRequested.exchange(false)) {
            m_bClearRequested = false;
            m_feeder.DropBacklog();
            m_feeder.Cut().Restart();
        }
        if (m_bClearRequested.exchange(false)) m_feeder.Cut().Restart();
    }

    std::unique_ptr<CObjConfigSC> m_pDefaults;
    // The settings last taken from a block record, with that record.
    std::shared_ptr<const CObjConfig> m_settingsRecord;
    int32_t m_nSettingsMaxLength = 0;
    uint8_t m_nSettingsUnitMode = 0;
    typename Cutter::Settings m_settings{};
    StrokeFeeder<Cutter> m_feeder;
    std::atomic<bool> m_bClearRequested{false};
    std::atomic<bool> m_bResetRequested{false};
};

}  // namespace strivel
