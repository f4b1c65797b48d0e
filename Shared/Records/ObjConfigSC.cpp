/*
 * Implements the two kinds of capture record, by time and by distance, over a shared common part.
 * The base class reaches that part through the virtual Common(), which each kind points at the
 * head of its own block. Each kind answers its own accessor ids first and passes the rest to the
 * base, where an unknown id reads as 0 and is ignored on writing. Time records also carry sample
 * counts derived from rate and milliseconds, which ReservedHook refreshes; plain field writes do
 * not.
 */
#include "Shared/Records/ObjConfigSC.h"

#include "Shared/Cmd/Vocabulary.h"

namespace {

template <class B>
void WriteRecord(std::string& out, const CObjConfig& record, uint8_t size, const B& block) {
    // The qualified name bypasses virtual dispatch. A plain record.Serialize(out) would reach the
    // derived override, which calls WriteRecord again, and would never end.
    record.CObjConfig::Serialize(out);
    strivel::ByteWriter w(std::move(out));
    w.U8(size);
    strivel::AppendBlock(w, block);
    out = w.Take();
}

}  // namespace

// ---- common part ----

void CObjConfigSC::ResetCommon(int32_t measureMode, uint8_t displayKind) {
    stCaptureCommon& c = Common();
    // Puts back the member defaults, so version becomes 1 and the fields not set below become 0.
    c = stCaptureCommon{};
    c.measureMode = measureMode;
    c.fullScale = kDefaultFullScale;
    c.sensorType = kSensorInput;
    c.displayKind = displayKind;
}

uint8_t CObjConfigSC::GetByte(uint8_t id) const {
    const stCaptureCommon& c = Common();
    switch (id) {
    case 0: return c.triggerInput;
    case 1: return c.sensorType;
    // Returns the low byte alone, and SetByte(2) replaces the whole 32-bit field: a mode of 258
    // reads as 2, and writing that 2 back stores 2.
    case 2: return uint8_t(c.measureMode);
    case 4: return c.inverted;
    case 5: return c.sourceKind;
    case 7: return c.acDcBits;
    case 8: return c.voltageRange;
    // Can be read but not set by id: SetByte has no case 14, and the value comes from ResetCommon.
    case 14: return c.displayKind;  // which curve display the channel needs (the operator's panels)
    default: return 0;
    }
}

void CObjConfigSC::SetByte(uint8_t id, uint8_t value) {
    stCaptureCommon& c = Common();
    switch (id) {
    case 0: c.triggerInput = value; break;
    case 1: c.sensorType = value; break;
    case 2: c.measureMode = value; break;
    case 4: c.inverted = value; break;
    case 5: c.sourceKind = value; break;
    case 7: c.acDcBits = value; break;
    case 8: c.voltageRange = value; break;
    default: break;
    }
}

int16_t CObjConfigSC::GetShort(uint8_t id) const {
    return id == 0 ? int16_t(Common().fullScale) : 0;
}

void CObjConfigSC::SetShort(uint8_t id, int16_t value) {
    if (id == 0) Common().fullScale = uint16_t(value);
}

// ---- time ----

CObjConfigSCTime::CObjConfigSCTime(int32_t index) : CObjConfigSC(CMD_CONFIG_TIME, index) {
    // Reset runs in this constructor and not in the base one because it needs Common(), which is
    // pure virtual until this class is under construction.
    m_bMadeReady = 1;
    Reset();
}

void CObjConfigSCTime::Reset() {
    m_Block = stCaptureTimeBlock{};
    ResetCommon(1, kDisplayForce);
    // Must be set before the preset, which ends by deriving the sample counts from it. 20000 per
    // second is 20 per ms, so 10 ms of pre-trigger give 200 samples and 500 ms of duration give
    // 10000.
    m_Block.sampleRate = 20000;
    ApplyTimePreset();
}

// Leaves the sample rate alone, so when it is loaded through SetByte(100, 1) the counts follow the
// rate the record already has.
void CObjConfigSCTime::ApplyTimePreset() {
    m_Block.triggerLevel = 100;
    m_Block.filter = 1;
    m_Block.preTrigger = 10;
    m_Block.duration = 500;
    m_Block.alignmentType = 1;
    m_Block.alignmentLevel = 100;
    ReservedHook();
}

void CObjConfigSCTime::ReservedHook() {
    // Integer division drops the part below 1000: at 22050 samples per second perMs is 22, and 500
    // ms count as 11000 samples. A rate under 1000 gives counts of 0.
    const int32_t perMs = m_Block.sampleRate / 1000;
    m_Block.preTriggerSamples = perMs * m_Block.preTrigger;
    m_Block.durationSamples = perMs * m_Block.duration;
}

void CObjConfigSCTime::Serialize(std::string& out) const { WriteRecord(out, *this, kBlockSize, m_Block); }

bool CObjConfigSCTime::Deserialize(const uint8_t* body, uint32_t length) {
    // The sample counts are stored fields of the block and are not worked out again here.
    strivel::OverlayBlock(m_Block, body, length);
    return true;
}

uint8_t CObjConfigSCTime::GetByte(uint8_t id) const {
    if (id == 3) return uint8_t(m_Block.alignmentType);
    return CObjConfigSC::GetByte(id);
}

void CObjConfigSCTime::SetByte(uint8_t id, uint8_t value) {
    if (id == 3) m_Block.alignmentType = value;
    else if (id == 100 && value == 1) ApplyTimePreset();
    else CObjConfigSC::SetByte(id, value);
}

int16_t CObjConfigSCTime::GetShort(uint8_t id) const {
    // The rate is unsigned, so 40000 reads as -25536; SetShort casts it back to 40000.
    if (id == 1) return int16_t(m_Block.sampleRate);
    return CObjConfigSC::GetShort(id);
}

void CObjConfigSCTime::SetShort(uint8_t id, int16_t value) {
    // Changes the rate alone; the sample counts match it again after the next ReservedHook.
    if (id == 1) m_Block.sampleRate = uint16_t(value);
    else CObjConfigSC::SetShort(id, value);
}

int32_t CObjConfigSCTime::GetInt(uint8_t id) const {
    switch (id) {
    case 0: return m_Block.durationSamples;
    case 1: return m_Block.triggerLevel;
    case 2: return m_Block.triggerForce;
    case 3: return m_Block.preTrigger;
    case 4: return m_Block.duration;
    case 5: return m_Block.filter;
    default: return 0;
    }
}

void CObjConfigSCTime::SetInt(uint8_t id, int32_t value) {
    switch (id) {
    // Sets the derived count directly, and the next ReservedHook or preset replaces it with rate
    // times duration. Writing ids 3 and 4 likewise leaves the counts as they are until then.
    case 0: m_Block.durationSamples = value; break;
    case 1: m_Block.triggerLevel = value; break;
    case 2: m_Block.triggerForce = value; break;
    case 3: m_Block.preTrigger = value; break;
    case 4: m_Block.duration = value; break;
    case 5: m_Block.filter = value; break;
    default: break;
    }
}

void CObjConfigSCTime::CopyFrom(const CObjConfig* source) {
    if (const auto* src = strivel::SameClass<CObjConfigSCTime>(source)) m_Block = src->m_Block;
}

// ---- distance ----

CObjConfigSCDistance::CObjConfigSCDistance(int32_t index) : CObjConfigSC(CMD_CONFIG_DISTANCE, index) {
    m_bMadeReady = 1;
    Reset();
}

void CObjConfigSCDistance::Reset() {
    m_Block = stCaptureDistanceBlock{};
    // Has to follow the clearing of the block, because the common part lies inside it and would be
    // wiped again.
    ResetCommon(2, kDisplayDistance);
    m_Block.resolution = 0.1;
    m_Block.captureStart = 0.0;
    m_Block.captureStop = 10.0;
}

void CObjConfigSCDistance::Serialize(std::string& out) const { WriteRecord(out, *this, kBlockSize, m_Block); }

bool CObjConfigSCDistance::Deserialize(const uint8_t* body, uint32_t length) {
    strivel::OverlayBlock(m_Block, body, length);
    return true;
}

uint8_t CObjConfigSCDistance::GetByte(uint8_t id) const {
    if (id == 6) return m_Block.curveCaptureByHand;
    if (id == 10) return m_Block.referenceOption;
    return CObjConfigSC::GetByte(id);
}

void CObjConfigSCDistance::SetByte(uint8_t id, uint8_t value) {
    if (id == 6) m_Block.curveCaptureByHand = value;
    else if (id == 10) m_Block.referenceOption = value;
    else CObjConfigSC::SetByte(id, value);
}

int16_t CObjConfigSCDistance::GetShort(uint8_t id) const {
    // The shift is signed in the block, so negative values pass through without a cast, unlike the
    // full scale in the base class.
    if (id == 1) return m_Block.shift;
    return CObjConfigSC::GetShort(id);
}

void CObjConfigSCDistance::SetShort(uint8_t id, int16_t value) {
    if (id == 1) m_Block.shift = value;
    else CObjConfigSC::SetShort(id, value);
}

double CObjConfigSCDistance::GetDouble(uint8_t id) const {
    if (id == 0) return m_Block.captureStart;
    if (id == 1) return m_Block.captureStop;
    return 0.0;
}

void CObjConfigSCDistance::SetDouble(uint8_t id, double value) {
    // Start and stop are stored as given, without comparing them; the order of the two is up to
    // the caller.
    if (id == 0) m_Block.captureStart = value;
    else if (id == 1) m_Block.captureStop = value;
}

void CObjConfigSCDistance::CopyFrom(const CObjConfig* source) {
    // A time record as source does not match this class and leaves the block untouched.
    if (const auto* src = strivel::SameClass<CObjConfigSCDistance>(source)) m_Block = src->m_Block;
}
