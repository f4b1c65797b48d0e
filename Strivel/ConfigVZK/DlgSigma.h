#pragma once

// The sigma settings dialog: sigma monitoring on or off and its four numbers,
// edited in place on the analysis sub-page's body copy; Cancel puts the five
// fields back as they were.

#include "Strivel/ConfigVZK/AnalysisBody.h"
#include "Strivel/ConfigVZK/DlgConfig.h"

class CDlgSigma : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 534,
        IDC_ENABLE = 1535, IDC_MIN = 1581, IDC_LIMIT = 1526, IDC_SAMPLES = 1389, IDC_CYCLES = 1395,
        IDC_SIGMA_LABEL = 1532, IDC_SAMPLES_LABEL = 1536, IDC_MIN_LABEL = 1445, IDC_LIMIT_LABEL = 1446,
        IDC_CYCLES_LABEL = 1584,
    };
    static constexpr int kBitmapOk = 368;
    static constexpr int kBitmapCancel = 375;

    CDlgSigma(QWidget* parent, const CLanguageTable* texts, config::AnalysisBody* body);

    // The values must fit their fields: the limit is a byte of tenths, the
    // cycles a byte, the minimum and the sample size 16-bit numbers.
    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void ShowValues();

    config::AnalysisBody* m_pBody;
    config::AnalysisBody m_Before{};
};
