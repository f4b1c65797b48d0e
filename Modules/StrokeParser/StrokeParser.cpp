// StrokeParser: cuts a distance-measuring channel group's (force, distance)
// pairs into strokes by the press's travel.
//
// Cutting rules (the details in Modules/ParserCore/DistanceCutter.h):
// - The travel runs from the capture start towards the capture stop,
//   whichever way round they lie; a stroke can begin only once the distance
//   has been at or behind the start.
// - A stroke begins with the first pair past the start and is complete with
//   the first pair at or past the stop.
// - When the distance comes back to the start before the stop, the stroke is
//   complete with what it holds; one that never got further than the curve's
//   resolution past the start was noise and is dropped.
// - A stroke never holds more than the maximum length, m_nMaxLength, in
//   values (two per pair). The start-up sets it; a new parser starts with
//   20,000 / 1000 x 3,500 (x 30,000 in unit modes 11 and 12).
// - Settings, from the distance capture record of the group's channel in the
//   channel block (the current reference's in multi-reference operation; the
//   module's defaults without one; Modules/ParserCore/CaptureSettings.h):
//   start = double 0, stop = double 1, in volts as the batch carries the
//   distance; the noise band is the record's resolution. They change between
//   strokes only.
// - Pairs may be split between batches. A batch that completes more than one
//   stroke hands over the first; the rest are cut from a copy on the
//   following calls. The batch stays the caller's.

#include "Modules/ParserCore/CaptureSettings.h"
#include "Modules/ParserCore/CutterParser.h"
#include "Platform/Export.h"

namespace {

class CStrokeParser final : public strivel::CCutterParser<strivel::DistanceCutter> {
public:
    CStrokeParser(uint8_t unitMode, int group)
        : CCutterParser(unitMode, group, std::make_unique<CObjConfigSCDistance>(group)) {
        m_nMaxLength = ParserMaxLength(strivel::kFallbackSampleRate, unitMode);
    }

protected:
    std::shared_ptr<const CObjConfig> BlockRecord(const CChannelBase& block, int channel) const override {
        return CChannelBase::IsChannel(channel) ? block.m_spConfigDistance[channel].load() : nullptr;
    }
    strivel::DistanceCutSettings SettingsFrom(const CObjConfig& record) const override {
        return strivel::DistanceSettingsFrom(record, m_nMaxLength, m_nUnitMode);
    }
};

}  // namespace

STRIVEL_EXPORT CParserBase* GetParser(uint8_t unitMode, int group) { return new CStrokeParser(unitMode, group); }

STRIVEL_EXPORT CObjConfigSC* GetDefaultConfig(int channel) { return new CObjConfigSCDistance(channel); }
