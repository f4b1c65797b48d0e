#pragma once

// The signature analysis page of the units that have no KRM page: the three
// analysis regions of a channel side by side, each with its method, its
// tolerance band and, for the box methods, the box (left and right edge
// along the curve, bottom and top). Without unit settings the regions are
// joined (each starts where the one before ends) under one overall
// tolerance. A threshold region takes its tolerances as forces.

#include <map>
#include <string>

#include "Strivel/ConfigVZK/AnalysisBody.h"
#include "Strivel/ConfigVZK/DlgConfig.h"

class QComboBox;

class CSigAnalysis : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 507,
        IDC_METHOD = 1254,       // + region (0 to 2)
        IDC_EVALUATION = 1500,   // + region
        IDC_UPPER = 1515, IDC_LOWER = 1518, IDC_BOTTOM = 1503, IDC_TOP = 1506, IDC_LEFT = 1509, IDC_RIGHT = 1512,
        IDC_CHANNEL = 1106, IDC_APPLY_ALL = 1220, IDC_APPLY_ALL_LABEL = 1250, IDC_CHANNEL_LABEL = 1171, IDC_TITLE = 1093,
        IDC_OVERALL_LABEL = 1352, IDC_OVERALL = 1326,
        IDC_TOLERANCE_LABEL = 1290, IDC_BOTTOM_LABEL = 1293, IDC_TOP_LABEL = 1296, IDC_LEFT_LABEL = 1286,
        IDC_RIGHT_LABEL = 1280, IDC_METHOD_LABEL = 1299,  // + region, except the left labels (below)
        IDC_VR4_LABEL = 1285,
    };
    static constexpr int kLeftLabels[3] = {1286, 1287, 1288};
    static constexpr int kPanels[3] = {1274, 1573, 1276};
    enum : uint8_t { kDisabled = 0, kPeak = 1, kBox = 2, kArea = 3, kThreshold = 4, kCdaArea = 5, kCdaSum = 100 };

    CSigAnalysis(QWidget* parent, const CLanguageTable* texts, const std::map<uint8_t, std::string>* methods);

    void LoadFromConfig() override;
    bool ConfirmSave() override;
    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void SetReadOnly() override;
    void OnCommand(int id) override;

    // The method codes region r (0 to 2) offers now.
    std::vector<uint8_t> Offered(int r) const;
    void ChooseMethod(int r, uint8_t code);
    void Save();

    config::AnalysisBody m_Body{};
    uint32_t m_nApplyToAll = 0;
    uint8_t m_bJoinedRegions = 0;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void Refresh();
    void FillMethods(int r);
    uint8_t Type() const;
    uint8_t Method(int r) const { return m_Body[size_t(config::body::kMethod1 + r)]; }
    static bool BoxType(uint8_t code) { return code == kBox || code == kCdaArea || code >= kCdaSum; }
    bool Threshold(int r) const { return r == 0 && Method(0) == kThreshold; }
    double ForceFactor() const;
    int ForceUnitCode() const;
    QString ForceUnitName() const;
    double SensorRange() const;
    void EditRegionValue(int id);
    void OnOverall();
    bool RefuseText(const QString& text) const;

    const std::map<uint8_t, std::string>* m_pMethods = nullptr;
    QComboBox* m_pMethod[3] = {};
    QComboBox* m_pEvaluation[3] = {};
};
