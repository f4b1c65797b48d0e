/*
 * Puts the caller's heading and a fixed notice on an otherwise empty page under the given template
 * number.
 */
#include "Strivel/ConfigVZK/PageUnavailable.h"

CPageUnavailable::CPageUnavailable(int templateId, QWidget* parent, const CLanguageTable* texts, const QString& heading)
    : CDlgConfig(templateId, parent, texts) {
    AddLabel(IDC_HEADING, heading, QRect(10, 5, 400, 25), 20);
    AddLabel(IDC_NOTICE, "This page is not available yet.", QRect(10, 60, 400, 25));
}
