#pragma once

// The signature analysis page of the KRM machine types: CDA-L and the four
// curve positions on the basic sub-page, the per-region limits, weights and
// operators (and their curve-mismatch twins) on the advanced sub-page. Each
// of the three keeps a copy of the channel's post-analysis body; a save
// writes the merged copy into the channel's record (or every channel's, with
// apply-to-all) and reports UM_CONFIG_CHANGED for each.

#include "Strivel/ConfigVZK/AnalysisBody.h"
#include "Strivel/ConfigVZK/DlgConfig.h"

class CDlgKRMSignatureAnalysisBasic : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 107,
        IDC_CDA_L = 1367, IDC_VR1 = 1379, IDC_VR2 = 1381, IDC_VR3 = 1383, IDC_VR4 = 1416,
        IDC_SIGMA = 1535, IDC_ADVANCE = 1402,
        IDC_CDA_L_LABEL = 1368, IDC_VR1_LABEL = 1380, IDC_VR2_LABEL = 1382, IDC_VR3_LABEL = 1384,
        IDC_VR4_LABEL = 1417,
    };
    CDlgKRMSignatureAnalysisBasic(QWidget* parent, const CLanguageTable* texts);

    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void SetReadOnly() override;
    void OnCommand(int id) override;
    void Refresh();

    config::AnalysisBody m_Body{};

protected:
    bool OnInitDialog() override;

private:
    void Edit(int id, int offset, const char* log);
    bool WholeNumbers() const { return m_Body[config::body::kMethod1] == 4; }
    bool UserHasRights() const;
};

class CDlgKRMSignatureAnalysisAdvanced : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 3143,
        IDC_BASIC = 1400, IDC_MISMATCH = 1384,
        IDC_CDA_E1 = 1372, IDC_CDA_E2 = 1371, IDC_CDA_E3 = 1373,
        IDC_CM_CDA_E1 = 1385, IDC_CM_CDA_E2 = 1386, IDC_CM_CDA_E3 = 1387,
        IDC_NEG1 = 6000, IDC_POS1 = 6010, IDC_CM_NEG1 = 6020, IDC_CM_POS1 = 6030,
        IDC_OP1 = 1547, IDC_OP2 = 1552, IDC_OP3 = 1555,
        IDC_CM_OP1 = 1557, IDC_CM_OP2 = 1558, IDC_CM_OP3 = 1559,
    };
    CDlgKRMSignatureAnalysisAdvanced(QWidget* parent, const CLanguageTable* texts);

    bool CheckRange(int id, double* value, uint8_t digits, double minimum, double maximum) override;
    void OnCommand(int id) override;
    void Refresh();

    config::AnalysisBody m_Body{};

private:
    void EditLimit(int id, int offset, bool rounded, const std::string& log);
    void EditWeight(int id, int offset, const std::string& log);
    bool WholeNumbers() const { return m_Body[config::body::kMethod1] == 4; }
};

class CDlgKRMSignatureAnalysis : public CDlgConfig {
    Q_OBJECT
public:
    enum : int {
        IDD = 518,
        IDC_HEADING = 1093, IDC_CHANNEL_LABEL = 1171, IDC_CHANNEL = 1106, IDC_APPLY_ALL = 1220,
        IDC_APPLY_ALL_LABEL = 1250,
    };
    static constexpr unsigned kToggleSubPage = 1364;

    CDlgKRMSignatureAnalysis(QWidget* parent, const CLanguageTable* texts);

    bool ConfirmSave() override;
    void LoadFromConfig() override;
    void OnCommand(int id) override;

    CDlgKRMSignatureAnalysisBasic& Basic() { return m_Basic; }
    CDlgKRMSignatureAnalysisAdvanced& Advanced() { return m_Advanced; }
    bool ShowsBasic() const { return m_bShowBasic != 0; }
    bool ApplyToAll() const { return m_bApplyToAll != 0; }

    uint8_t m_bShowBasic = 1;

protected:
    bool OnInitDialog() override;

private:
    void Save();
    void ShowSubPage();
    void NextChannel();

    config::AnalysisBody m_Body{};
    uint8_t m_bApplyToAll = 0;
    CDlgKRMSignatureAnalysisBasic m_Basic;
    CDlgKRMSignatureAnalysisAdvanced m_Advanced;
};
