#pragma once

// The top docking pane of the main window: it holds the log toolbar, is shown
// while the log screen is wanted and refreshes the bar from the document.

#include <QWidget>

class CCommDoc;
class CLogToolbar;

class CLogPane : public QWidget {
public:
    // The pane shows the bar's first row; the log player's row below it
    // shows while the pane is made taller.
    static constexpr int kHeight = 49;

    CLogPane(QWidget* frame, CCommDoc* doc, QObject* view);
    CLogToolbar* Toolbar() const { return m_pToolbar; }
    void Refresh();
    void SetLanguage(void* table);
    void SetChannelPair(bool on);
    void SetHeight(int height);

private:
    CCommDoc* m_pDoc;
    CLogToolbar* m_pToolbar;
};
