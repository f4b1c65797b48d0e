#pragma once

// The set-up mode banner: a topmost blue window that counts the cycles the
// unit runs in set-up mode. A worker takes the commands the document holds
// back while the banner is open; every mode command is one cycle done, and
// the banner closes itself when the count is complete.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Shared/Cmd/CommandQueue.h"
#include "Shared/Dialogs/DlgLangBase.h"

class QLabel;

class CDlgTuneMode : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 121, IDC_TITLE = 1058, IDC_COUNTER = 1057 };
    static constexpr int kTextTitle = 655;

    explicit CDlgTuneMode(QWidget* parent = nullptr);
    ~CDlgTuneMode() override;

    // The document's held-back queue; may arrive while the banner runs.
    void SetCommandQueue(std::shared_ptr<CommandQueue> queue);
    void SetCyclesToRun(uint8_t cycles) { m_nCyclesToRun = cycles; }
    uint8_t CyclesToRun() const { return m_nCyclesToRun; }
    uint8_t CyclesDone() const { return m_nCyclesDone.load(); }

    // Hides or shows the banner while it runs (hiding a modal window would end its run).
    void Show(bool show);
    bool Shown() const { return windowOpacity() > 0; }

    // Starts the worker, runs the banner modally and waits for the worker.
    void Run();

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void Work();
    QString CounterText(int done) const;

    std::mutex m_queueMutex;
    std::shared_ptr<CommandQueue> m_spQueue;
    std::atomic<bool> m_bStop{false};
    std::atomic<uint8_t> m_nCyclesDone{0};
    uint8_t m_nCyclesToRun = 5;
    std::thread m_worker;
    QLabel* m_pTitle;
    QLabel* m_pCounter;
};
