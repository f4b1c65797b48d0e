#pragma once

// The operator program's table of configuration records, shared with the
// screen plug-ins, which edit the records in place: 20 record groups (one
// per channel), then the unit-wide records. A missing record is an empty handle.

#include <array>
#include <cstdint>

#include "Shared/Records/ObjConfig.h"

struct CObjConfigContainer {
    // The slots of a channel's record group.
    enum Slot : size_t {
        kSlotPostAnalysis = 0,
        kSlotTime = 1,
        kSlotDistance = 2,
        kSlotLearn = 3,
        kSlotGUI = 4,
        kSlotSpare = 5,
    };
    static constexpr int kChannels = 20;

    ObjConfigPtr& Record(int channel, Slot slot) { return m_Group[size_t(channel)].m_spRecord[slot]; }

    std::array<RecordGroup, kChannels> m_Group;
    ObjConfigPtr m_spMachineInputs;
    ObjConfigPtr m_spMachineOutputs;
    ObjConfigPtr m_spConfigDevice;
    std::array<ObjConfigPtr, 3> m_spPartProfileOptions;  // channels 0 to 2
    std::array<ObjConfigPtr, 3> m_spCarried;             // the batch bar code records, only copied
    uint8_t m_nReserved = 0;
    uint8_t m_bMultiReference = 0;  // set while the unit settings' value 100 is not 0
};
