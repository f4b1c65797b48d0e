#pragma once

// The capability study screen's contract. The operator program loads the
// CapStudy module, takes a new screen from its GetDialog export (no
// arguments), hands it the language table, then calls, in this order,
// ApplyLanguage, SetCurveDisplay, SetConfigContainer, SetStudyOptions and
// SetHost, and RunStudy, which returns when the operator leaves the study.
// While it runs, the host forwards the document's study notices with Notify.
// The host deletes the screen; the module stays loaded until the host goes.

#include <QObject>

#include <cstdint>

#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Contracts/CurveBase.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfigContainer.h"

inline constexpr const char* kCapStudyModule = "CapStudy";
inline constexpr const char* kGetCapStudyDialog = "GetDialog";

class CDlgCapStudy : public CDlgLangBase {
public:
    explicit CDlgCapStudy(QWidget* parent = nullptr) : CDlgLangBase(parent) {}
    ~CDlgCapStudy() override = default;

    // Panel 1's curve display object; the host's, lent for the study.
    virtual void SetCurveDisplay(CCurveBase* display) { (void)display; }
    // channels: bit 0 channel 1 takes part, bit 1 channel 2.
    virtual void SetStudyOptions(uint32_t learnCount, uint32_t value2, uint32_t value3, uint8_t channels) {
        (void)learnCount, (void)value2, (void)value3, (void)channels;
    }
    virtual void SetConfigContainer(CObjConfigContainer* container) { (void)container; }
    virtual void SetHost(CCommDocBase* document, QObject* view) { (void)document, (void)view; }
    // The study, modally.
    virtual void RunStudy() {}
    // A notice of the document while the study runs: the channel (0 or 1)
    // whose judged stroke the document has just stored in its study recorder
    // (CCommDocBase::m_spCapStudy->m_spRun).
    virtual void Notify(int notice) { (void)notice; }
};

using GetCapStudyDialogFn = CDlgCapStudy* (*)();
