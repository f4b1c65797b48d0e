// TimingParser: cuts a time-measuring channel group's force values into
// strokes by time.
//
// Cutting rules (the details in Modules/ParserCore/TimeCutter.h):
// - The trigger is the first sample of a run of `filter` samples at or above
//   the trigger level; shorter excursions are noise.
// - A stroke is up to `pre-trigger` samples from before the trigger (never
//   from the previous stroke) and `duration` samples from the trigger on.
// - A stroke never holds more than the maximum length, m_nMaxLength: the
//   pre-trigger gives way first, then the duration. The start-up sets it; a
//   new parser starts with 20,000 / 1000 x 3,500 (x 30,000 in unit modes 11
//   and 12), and 0 or less takes the record's sample rate instead.
// - After every stroke, and at the start, the force must stay below the level
//   for `filter` samples before the next trigger.
// - Settings, from the time capture record of the group's channel in the
//   channel block (the current reference's in multi-reference operation; the
//   module's defaults without one; Modules/ParserCore/CaptureSettings.h):
//   level = integer 2 in force units, or integer 1 in tenths of a percent of
//   the full scale (short 0) when integer 2 is 0; filter = integer 5,
//   pre-trigger = integer 3, duration = integer 4, in ms at the sample rate of
//   short 1. They change between strokes only.
// - A batch that completes more than one stroke hands over the first; the
//   rest are cut from a copy on the following calls. The batch stays the
//   caller's.

#include "Modules/ParserCore/CaptureSettings.h"
#include "Modules/ParserCore/CutterParser.h"
#include "Platform/Export.h"

namespace {

class CTimingParser final : public strivel::CCutterParser<strivel::TimeCutter> {
public:
    CTimingParser(uint8_t unitMode, int group)
        : CCutterParser(unitMode, group, std::make_unique<CObjConfigSCTime>(group)) {
        m_nMaxLength = ParserMaxLength(strivel::SampleRateOf(Defaults()), unitMode);
    }

protected:
    std::shared_ptr<const CObjConfig> BlockRecord(const CChannelBase& block, int channel) const override {
        return CChannelBase::IsChannel(channel) ? block.m_spConfigTime[channel].load() : nullptr;
    }
    strivel::TimeCutSettings SettingsFrom(const CObjConfig& record) const override {
        return strivel::TimeSettingsFrom(record, m_nMaxLength, m_nUnitMode);
    }
};

}  // namespace

STRIVEL_EXPORT CParserBase* GetParser(uint8_t unitMode, int group) { return new CTimingParser(unitMode, group); }

STRIVEL_EXPORT CObjConfigSC* GetDefaultConfig(int channel) { return new CObjConfigSCTime(channel); }
