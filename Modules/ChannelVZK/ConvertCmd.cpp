// The curve converter: a curve command back into the curve record it was
// serialised from.

#include <memory>
#include <string>

#include "Platform/Export.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ConvertCmdBase.h"

namespace {

class CConvertCmdVZK : public CConvertCmdBase {
public:
    bool DecodeCurve(std::shared_ptr<CObjCurveBase>& out, const CCmdBase* cmd, int, const uint8_t*) override {
        out.reset();
        if (!cmd || (cmd->Code() != CMD_LEARN_CURVE && cmd->Code() != CMD_RUN_CURVE)) return false;
        const std::string bytes = cmd->Serialize();
        auto curve = std::make_shared<CObjCurveVZK>();
        if (!curve->ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) {
            platform::DebugTrace("ChannelVZK: curve command " + std::to_string(cmd->Code()) + " refused");
            return false;
        }
        out = std::move(curve);
        return true;
    }
};

}  // namespace

STRIVEL_EXPORT std::shared_ptr<CConvertCmdBase> GetConvertCmd() { return std::make_shared<CConvertCmdVZK>(); }
