// The answer to REQ_OUTPUT_STATES: the six machine outputs as a bit mask.

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/Unit.h"

void CUnit::ReportOutputStates() {
    uint8_t states[kDeviceOutputs] = {};
    if (m_pDevice) m_pDevice->GetOutputStates(states);
    int32_t mask = 0;
    for (int i = 0; i < kDeviceOutputs; ++i)
        if (states[i] == 1) mask |= 1 << i;
    PostRecord(std::make_shared<CObjCmdGeneric>(GEN_OUTPUT_STATES, mask, 0, 0, 0));
}
