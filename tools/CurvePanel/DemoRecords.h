#pragma once

// Records for drawing curve panels without a unit: a crimp-like reference and
// run curves with their regions, and the channel's configuration records.
// Used by the panel tool and by the panel tests.

#include <cmath>
#include <memory>
#include <vector>

#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjCurveVZK.h"

namespace curvedemo {

// A force curve of `n` points: flat, one rise and fall to `peak` between 20 %
// and 80 % of the capture, flat again.
inline std::vector<double> CrimpCurve(int n, double peak) {
    std::vector<double> v(size_t(std::max(0, n)), 0.0);
    for (int i = 0; i < n; ++i) {
        const double x = double(i) / n;
        if (x > 0.2 && x < 0.8) {
            const double s = std::sin((x - 0.2) / 0.6 * M_PI);
            v[size_t(i)] = peak * s * s;
        }
    }
    return v;
}

// Regions at 20-40 %, 40-60 %, 60-80 % of a curve of `n` points, with force
// bounds around the curve, drag limits at 5 % and 95 %.
inline void SetRegions(CObjCurveVZK& c, int n, double peak) {
    for (int r = 0; r < 3; ++r) {
        c.m_Block.regionFirst[r] = n * (2 + 2 * r) / 10;
        c.m_Block.regionLast[r] = n * (4 + 2 * r) / 10;
        c.m_Block.lowLevel[r] = int32_t(peak * 0.1);
        c.m_Block.highLevel[r] = int32_t(peak * (r == 1 ? 1.1 : 0.9));
    }
    c.m_Block.upperLimit[0] = uint16_t(n * 95 / 100);
    c.m_Block.lowerLimit[0] = uint16_t(n * 5 / 100);
}

inline std::shared_ptr<CObjCurveVZK> Reference(int n = 3500, double peak = 1200) {
    auto c = std::make_shared<CObjCurveVZK>(0, 1);
    c->m_Points = CrimpCurve(n, peak);
    c->m_Block.peak = float(peak);
    c->m_nStartIndex = n / 5;
    c->m_nPeakCentre = n / 2;
    SetRegions(*c, n, peak);
    return c;
}

// A run curve of the reference's shape; a failing one is lower by a fifth
// and out of limits in region 2.
inline std::shared_ptr<CObjCurveVZK> Run(bool pass, int n = 3500, double peak = 1200) {
    auto c = std::make_shared<CObjCurveVZK>(0, 0);
    const double p = pass ? peak * 1.01 : peak * 0.8;
    c->m_Points = CrimpCurve(n, p);
    c->m_Block.peak = float(p);
    c->m_nStartIndex = n / 5;
    c->m_nPeakCentre = n / 2;
    SetRegions(*c, n, peak);
    double pos = pass ? 1.2 : 3.4, neg = pass ? 0.8 : 21.5;
    for (uint8_t r = 0; r < 3; ++r) {
        c->SetPositive(r, pos);
        c->SetNegative(r, neg);
    }
    if (!pass) c->SetStatus(1, 1);
    c->SetCdaL(pass ? 4.0 : 14.0);
    return c;
}

struct Records {
    std::shared_ptr<CObjConfigPostAnalysis> postAnalysis;
    std::shared_ptr<CObjConfigGUI> display;
    std::shared_ptr<CObjConfigSCTime> capture;
    std::shared_ptr<CObjConfigDevice> unit;
};

// Channel 1's records: region windows (method `method`) at 20-40-60-80 per
// cent, CDA-L limit 10.0, 20 kHz sampling, the peak line and labels shown.
inline Records MakeRecords(uint8_t method = 2) {
    Records r;
    r.postAnalysis = std::make_shared<CObjConfigPostAnalysis>(0);
    auto& b = r.postAnalysis->m_Block;
    for (int i = 0; i < 3; ++i) {
        b.method[i] = method;
        b.regionFrom[i] = uint16_t(200 + 200 * i);
        b.regionTo[i] = uint16_t(400 + 200 * i);
        b.peakHigh[i] = 900;
        b.peakLow[i] = 100;
    }
    b.cdaLimit = 100;
    r.display = std::make_shared<CObjConfigGUI>(0);
    r.display->m_strForceUnit = "N";
    r.display->m_strTimeUnit = "ms";
    r.display->m_Block.forceConversion = 4.448221617233439;  // lbf to N
    r.capture = std::make_shared<CObjConfigSCTime>(0);
    r.unit = std::make_shared<CObjConfigDevice>();
    r.unit->SetShort(1, 20000);
    r.unit->SetByte(30, 0x08);
    return r;
}

}  // namespace curvedemo
