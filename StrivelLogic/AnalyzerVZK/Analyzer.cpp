// The analyzer object: the records of a call, the curve records it makes.

#include <cmath>

#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"

CAnalyzerVZK::CAnalyzerVZK() = default;
CAnalyzerVZK::~CAnalyzerVZK() = default;

CAnalyzerVZK::stRecords CAnalyzerVZK::Records(int channel) const {
    const CChannelBase& b = *m_pBlock;
    stRecords rs;
    rs.gui = b.m_spConfigGUI[channel].load();
    rs.time = b.m_spConfigTime[channel].load();
    rs.post = b.m_spConfigPostAnalysis[channel].load();
    rs.learn = b.m_spConfigLearn[channel].load();
    rs.device = b.m_spConfigDevice.load();
    rs.outputs = b.m_spMachineOutputs.load();
    return rs;
}

// The machine type of the device settings; the block's unit mode without them.
uint8_t CAnalyzerVZK::UnitType(const stRecords& rs) const {
    return rs.device ? rs.device->GetByte(0) : uint8_t(m_pBlock->m_nBlockUnitMode);
}

double CAnalyzerVZK::CurveScale(const stRecords& rs) const {
    if (!rs.gui || m_pBlock->m_bFixedScale) return 1000.0;
    const double scale = rs.gui->GetDouble(2);
    // A display record without factors would turn every point into NaN.
    return std::isfinite(scale) && scale > 0.0 ? scale : 1000.0;
}

stLearnSettings CAnalyzerVZK::LearnSettings(const stRecords& rs) const {
    stLearnSettings s;
    if (!rs.learn) return s;
    s.tolerance = rs.learn->m_nMaxLearnVariation;
    s.groupSize = rs.learn->m_nMinLearnSamples;
    s.curveLimit = rs.learn->m_nMaxLearnSamples;
    s.atrShare = rs.learn->m_nRecalcLimit;
    s.atrInterval = rs.learn->GetByte(1);
    return s;
}

std::shared_ptr<CObjCurveVZK> CAnalyzerVZK::NewCurve(int channel, uint8_t learn, const double* points,
                                                     int count) const {
    auto curve = std::make_shared<CObjCurveVZK>(channel, learn);
    if (points && count > 0) curve->m_Points.assign(points, points + count);
    return curve;
}

int CAnalyzerVZK::CurveNumber(int channel) const {
    const ChannelStateRecord& rec = m_pBlock->m_ChannelRec[channel];
    return int(rec.learnCurveCounter) + rec.goodCount;
}
