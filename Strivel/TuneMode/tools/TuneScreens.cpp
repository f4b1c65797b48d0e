// TuneScreens <folder>: the real-time mode screen as PNG files, for review:
// idle, and after a 1 s capture of a synthetic stroke with the information bar.

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cmath>
#include <cstdio>

#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Strivel/TuneMode/DlgTuneMode.h"

namespace {

// One block of force and distance pairs: a stroke in the middle of the second.
std::shared_ptr<CCmdBase> Stroke(uint16_t pairs) {
    strivel::ByteWriter w;
    w.U8(0).U8(0x0F).U16BE(uint16_t(2 * pairs));
    for (uint16_t k = 0; k < pairs; ++k) {
        const double t = double(k) / pairs;
        const double force = t > 0.3 && t < 0.7 ? std::sin((t - 0.3) / 0.4 * M_PI) : 0.0;
        w.I16LE(int16_t(100 + 3500 * force)).I16LE(int16_t(4700 * std::min(1.0, t * 2)));
    }
    return std::make_shared<CCmdBase>(CMD_SAMPLE_BLOCK, w.Str());
}

bool Save(QWidget& w, const QString& path) {
    if (w.grab().toImage().save(path, "PNG")) return true;
    std::fprintf(stderr, "TuneScreens: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: TuneScreens <folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    CDlgTuneMode screen;
    screen.m_nUnitMode = 1;
    screen.m_nUnitSampleRate = 8000;
    screen.m_nUnitChannelSampleRate = 4000;
    screen.Create();
    bool ok = Save(screen, folder + "/RealTimeMode-idle.png");
    screen.SetDlgItemText(CDlgTuneMode::IDC_SAMPLE_TIME, "1");
    screen.OnCommand(CDlgTuneMode::IDC_START);
    screen.Controller().OnCommand(*Stroke(4000));
    ui::SendMessage(&screen, UM_RT_SHOW_BAR, 211, 0);
    QApplication::processEvents();
    ok = Save(screen, folder + "/RealTimeMode-captured.png") && ok;
    return ok ? 0 : 1;
}
