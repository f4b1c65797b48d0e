#pragma once

// The view of the operator program: the main view plus the screen
// dispatcher (UM_SHOW_SCREEN) and the end of a channel reset.

#include "Strivel/Strivel/View/CommView.h"

class CStrivelView : public CCommView {
public:
    explicit CStrivelView(QWidget* parent = nullptr);

    bool OnInitialUpdate(CCommDoc* doc) override;

    // The screen dispatcher; -1 without a document.
    ui::LRESULT OnShowScreen(ui::WPARAM flag, ui::LPARAM screen);
    void OnChannelReset(int channel);
    // The Learn? prompt (preset: for all channels at once).
    void RunLearnPrompt(bool presetAll);
    // The log-in prompt, or the log-out question when somebody is logged in.
    void LogInOrOut();

private:
    void NextChannel();
};
