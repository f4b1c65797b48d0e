// The curve converter: a curve command back into the curve record it was
// serialised from.

#include <algorithm>
#include <memory>
#include <string>

#include "Platform/Export.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ConvertCmdBase.h"

namespace {

// The trend point of a decoded curve (layout in TrendData.h).
TrendData TrendPointOf(const CObjCurveVZK& c) {
    const stCurveResultBlock& b = c.m_Block;
    strivel::ByteWriter w;
    // The order and width of these writes are the layout itself, so a field moved or widened here
    // shifts all that follow it.
    w.U8(uint8_t(c.m_nChannel)).U8(c.m_bLearn ? 1 : 0).U8(c.IsPass() ? 1 : 0).F32LE(b.peak);
    w.I32LE(b.curveNumber).U32LE(b.channelValue).U64LE(uint64_t(b.timeStamp));
    for (uint16_t v : b.positive) w.U16LE(v);
    for (uint16_t v : b.negative) w.U16LE(v);
    w.U16LE(b.cdaL);
    for (uint8_t v : b.status) w.U8(v);
    for (float v : b.sigma) w.F32LE(v);
    w.U8(b.flags);
    TrendData t;
    const std::string& bytes = w.Str();
    // The length comes from the writer, so the fields above must add up to no more than t.bytes
    // holds.
    std::copy(bytes.begin(), bytes.end(), t.bytes.begin());
    return t;
}

// Keeps no state, so one converter can decode any number of commands in any order.
class CConvertCmdVZK : public CConvertCmdBase {
public:
    bool DecodeCurve(std::shared_ptr<CObjCurveBase>& out, const CCmdBase* cmd, TrendData* trend,
                     const uint8_t*) override {
        // Cleared first, so that every refusal leaves the caller without a curve, even if `out`
        // held one before.
        out.reset();
        if (!cmd || (cmd->Code() != CMD_LEARN_CURVE && cmd->Code() != CMD_RUN_CURVE)) return false;
        // The command is turned back into its bytes, which the curve record then reads and checks
        // itself.
        const std::string bytes = cmd->Serialize();
        auto curve = std::make_shared<CObjCurveVZK>();
        if (!curve->ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) {
            platform::DebugTrace("ChannelVZK: curve command " + std::to_string(cmd->Code()) + " refused");
            return false;
        }
        // Reached only after a successful read: on a refusal `trend` keeps what it had. It may be
        // null.
        if (trend) *trend = TrendPointOf(*curve);
        out = std::move(curve);
        return true;
    }
};

}  // namespace

STRIVEL_EXPORT std::shared_ptr<CConvertCmdBase> GetConvertCmd() { return std::make_shared<CConvertCmdVZK>(); }
