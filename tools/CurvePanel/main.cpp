// StrivelCurvePanel: draws one channel panel with CurveVZK.so, headless, into
// a PNG, from a curve record and display records in their byte forms; or
// writes a set of demonstration panels with the records they were drawn from.

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Platform/Ui/DeviceContext.h"
#include "Shared/Contracts/CurveBase.h"
#include "tools/CurvePanel/DemoRecords.h"

namespace fs = std::filesystem;

namespace {

// The defaults named here are written by hand and have to follow those in Options.
const char* kUsage =
    "usage: StrivelCurvePanel render --out FILE.png [options]\n"
    "       StrivelCurvePanel demo FOLDER\n"
    "  render draws one panel. Records are files in their byte forms:\n"
    "    --reference FILE, --run FILE  curve records (learn or run curve)\n"
    "    --post-analysis FILE, --display FILE, --capture FILE, --unit FILE\n"
    "                                  configuration records (code, index + 1, size, body)\n"
    "    --size WxH (default 260x405)  --unit-mode N (default 1)  --learn-state N\n"
    "    --channel-state N  --status BITS  --side-bar N  --learning 0|1  --learn-required N\n"
    "    --confirm-ms N  --run-view 0|1  --selected REGION  --channel N\n"
    "  demo writes the demonstration panels (PNG) and their record files to FOLDER.\n";

// What the command line or a demonstration sets for one panel. The numbers are plain ints so that
// one parser can fill them all; Render narrows them to the widths the panel takes.
struct Options {
    std::string out;
    // Keyed by the option as typed, dashes included, such as "--run"; the value is the path.
    std::map<std::string, std::string> files;
    int width = 260, height = 405;
    int unitMode = 1, learnState = 0, channelState = 0, status = 0, sideBar = 0, learning = 0;
    int learnRequired = 5, confirmMs = 30000, runView = 0, selected = kNoRegion, channel = 0;
};

// False means the file could not be opened. An empty file opens and gives no bytes, so callers
// have to check the length or let the decoder refuse it.
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Replaces an existing file. If the file does not open, the stream is already in its failed state,
// the write does nothing and the result is false.
bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// A configuration record's byte form into `record`: its code must match and
// its size byte must hold what follows.
bool ReadRecord(const std::string& path, CObjConfig& record, std::string& error) {
    std::string bytes;
    // The comma expression stores the message first and then yields false, so a failure is
    // reported and returned in one statement.
    if (!ReadFile(path, bytes)) return error = "cannot read " + path, false;
    // The header is three bytes: code, index + 1, body size. This check must come first, because
    // the lines below read b[0] to b[2] and subtract 3 from an unsigned size.
    if (bytes.size() < 3) return error = path + ": shorter than a record header", false;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    if (b[0] != record.TypeCode()) return error = path + ": not a record of code " + std::to_string(record.TypeCode()), false;
    // A body shorter than announced is refused: 12 bytes with a size byte of 10 leave 9. Bytes
    // beyond the announced size are ignored.
    if (bytes.size() - 3 < b[2]) return error = path + ": the body is shorter than its size byte", false;
    if (!record.Deserialize(b + 3, b[2])) return error = path + ": the body does not decode", false;
    // The file counts from 1 and memory from 0, so a stored 1 becomes index 0; a stored 0 becomes
    // 0 too instead of going negative.
    record.m_nIndex = b[1] > 0 ? b[1] - 1 : 0;
    return true;
}

// Decodes into a new curve and hands it over only on success, so after a failure the caller's
// pointer is as it was.
bool ReadCurve(const std::string& path, std::shared_ptr<CObjCurveVZK>& curve, std::string& error) {
    std::string bytes;
    if (!ReadFile(path, bytes)) return error = "cannot read " + path, false;
    auto c = std::make_shared<CObjCurveVZK>();
    if (!c->ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
        return error = path + ": not a curve record", false;
    curve = c;
    return true;
}

// The inputs of one drawing. A pointer left null stands for a record or curve that was not given,
// and Render passes it on as null.
struct Panel {
    curvedemo::Records records;
    std::shared_ptr<CObjCurveVZK> reference, run;
};

// Has the module's display object draw one panel into a new image. A null image is returned when
// the module gives no display object, so callers must test for it before saving.
QImage Render(GetCurveFn* getCurve, const Options& o, const Panel& p) {
    QImage image(o.width, o.height, QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the fill, places the panel does not paint would
    // show leftover memory.
    image.fill(QColor(242, 242, 242));
    // The caller owns the object GetCurve returns. It is destroyed at the end of this function,
    // while the module that holds its code is still loaded.
    std::unique_ptr<CCurveBase> display(getCurve());
    if (!display) return {};
    // Records, panel rectangle and modes are all set before Draw, which receives the curves and
    // the states of the moment.
    display->SetRecords(p.records.postAnalysis, p.records.display, nullptr, p.records.capture, p.records.unit);
    display->m_rcPanel = {0, 0, o.width, o.height};
    // The casts keep the low bits: a unit mode of 256 arrives as 0, and a confirm time above 65535
    // ms wraps likewise. The default of 30000 fits.
    display->m_nUnitMode = uint8_t(o.unitMode);
    display->m_nLearnState = uint8_t(o.learnState);
    display->m_nConfirmTimeMs = uint16_t(o.confirmMs);
    display->m_bRunView = uint8_t(o.runView);
    display->m_nSelectedRegion = uint8_t(o.selected);
    {
        // The inner block ends the drawing context before the image is returned, so that nothing
        // is still painting on it when it is saved.
        ui::DeviceContext dc(&image);
        display->Draw(&dc, uint8_t(o.learning), uint32_t(o.channelState), 0, p.reference, p.run, o.learnRequired,
                      uint8_t(o.channel), uint8_t(o.status), uint8_t(o.sideBar), 0);
    }
    return image;
}

// Loads the files that were named, draws the panel and saves it. The result is the exit code: 0
// when the picture is written, 1 when a file cannot be read or the picture cannot be made or
// saved.
int RenderCommand(GetCurveFn* getCurve, const Options& o) {
    Panel p;
    std::string error;
    const auto file = [&](const char* name) -> const std::string* {
        auto it = o.files.find(name);
        return it == o.files.end() ? nullptr : &it->second;
    };
    // Once one file has failed, the tests of ok skip the later reads, so the error text remains
    // that of the first failure.
    bool ok = true;
    if (auto f = file("--reference")) ok = ok && ReadCurve(*f, p.reference, error);
    if (auto f = file("--run")) ok = ok && ReadCurve(*f, p.run, error);
    if (auto f = file("--post-analysis")) {
        // ReadRecord fills an existing object and checks the file's code against that object's
        // type, so the record is made before it is read. Without the option the pointer stays
        // null.
        p.records.postAnalysis = std::make_shared<CObjConfigPostAnalysis>();
        ok = ok && ReadRecord(*f, *p.records.postAnalysis, error);
    }
    if (auto f = file("--display")) {
        p.records.display = std::make_shared<CObjConfigGUI>();
        ok = ok && ReadRecord(*f, *p.records.display, error);
    }
    if (auto f = file("--capture")) {
        p.records.capture = std::make_shared<CObjConfigSCTime>();
        ok = ok && ReadRecord(*f, *p.records.capture, error);
    }
    if (auto f = file("--unit")) {
        p.records.unit = std::make_shared<CObjConfigDevice>();
        ok = ok && ReadRecord(*f, *p.records.unit, error);
    }
    if (!ok) {
        std::fprintf(stderr, "StrivelCurvePanel: %s\n", error.c_str());
        return 1;
    }
    const QImage image = Render(getCurve, o, p);
    // The format is given explicitly, so the file is a PNG whatever its name ends in.
    if (image.isNull() || !image.save(QString::fromStdString(o.out), "PNG")) {
        std::fprintf(stderr, "StrivelCurvePanel: cannot write %s\n", o.out.c_str());
        return 1;
    }
    return 0;
}

// Draws the demonstration panels, printing each path once it is saved, then writes record files
// that the render command can read back. The first failure ends the run with 1 and leaves the
// files written so far in place.
int DemoCommand(GetCurveFn* getCurve, const fs::path& folder) {
    std::error_code ec;
    // The overload with an error code reports failure without throwing, and a folder that already
    // exists is no error.
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "StrivelCurvePanel: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    // A picture's file name and the changes that set it apart from the defaults.
    struct Demo {
        const char* name;
        std::function<void(Options&, Panel&)> set;
    };
    // One reference curve is shared by the demonstrations through its pointer, so a change made to
    // it in one would show in those drawn after it. Run curves are made anew for each.
    const auto reference = curvedemo::Reference();
    const std::vector<Demo> demos = {
        {"learnt", [&](Options&, Panel& p) { p.reference = reference; }},
        {"run-pass", [&](Options&, Panel& p) { p.reference = reference; p.run = curvedemo::Run(true); }},
        {"run-fail", [&](Options&, Panel& p) { p.reference = reference; p.run = curvedemo::Run(false); }},
        {"run-fail-type10", [&](Options& o, Panel& p) {
             o.unitMode = 10;
             p.reference = reference;
             p.run = curvedemo::Run(false);
         }},
        {"side-bar", [&](Options& o, Panel& p) {
             o.sideBar = 1;
             // Twice the default width of 260, for the panel drawn with its side bar.
             o.width = 520;
             p.reference = reference;
             p.run = curvedemo::Run(true);
         }},
        {"learn-failed", [&](Options& o, Panel& p) { o.channelState = 90; p.reference = reference; }},
        {"learn-curve-detected", [&](Options& o, Panel&) { o.channelState = 10; o.learnState = 10; }},
        {"learn-waiting-pulse", [&](Options& o, Panel&) { o.channelState = 10; o.learnState = 99; }},
        {"learn-confirm", [&](Options& o, Panel&) { o.channelState = 10; o.learnState = 110; }},
        {"learn-no-signal", [&](Options& o, Panel&) { o.channelState = 10; o.learnState = 130; }},
        {"learn-timeout", [&](Options& o, Panel&) { o.channelState = 10; o.learnState = 131; }},
        {"learning-progress", [&](Options& o, Panel& p) {
             o.learning = 1;
             p.reference = reference;
             p.run = curvedemo::Run(true);
             // Sets a learn count of 2 beside the default of 5 required. Changing the curve is
             // harmless here because this run curve belongs to this panel alone.
             p.run->m_Block.learnCount = 2;
         }},
        {"no-sensor", [&](Options& o, Panel&) {
             // The same states as in "learn-curve-detected"; the status bit is the one difference
             // between the two pictures.
             o.channelState = 10;
             o.learnState = 10;
             o.status = CURVE_STATUS_NO_SENSOR;
         }},
        {"paused", [&](Options& o, Panel& p) {
             o.status = CURVE_STATUS_PAUSED;
             p.reference = reference;
             p.run = curvedemo::Run(true);
         }},
    };
    for (const Demo& d : demos) {
        // Options and panel start afresh for each picture, so one demonstration's settings do not
        // reach the next. The records are filled in before the setter runs, which lets a setter
        // change them.
        Options o;
        Panel p;
        p.records = curvedemo::MakeRecords();
        d.set(o, p);
        const QImage image = Render(getCurve, o, p);
        const fs::path png = folder / (std::string(d.name) + ".png");
        if (image.isNull() || !image.save(QString::fromStdString(png.string()), "PNG")) {
            std::fprintf(stderr, "StrivelCurvePanel: cannot write %s\n", png.c_str());
            return 1;
        }
        std::printf("%s\n", png.c_str());
    }
    // The records of the passing run, for "render".
    const curvedemo::Records r = curvedemo::MakeRecords();
    // The chain stops at the first file that fails. A curve returns its bytes, while a
    // configuration record writes them into a string it is given, hence the small lambdas. The
    // curves are computed from fixed arguments, so making them again gives the same data as in the
    // pictures.
    const bool written = WriteFile(folder / "reference.curve", reference->Serialized()) &&
                         WriteFile(folder / "run-pass.curve", curvedemo::Run(true)->Serialized()) &&
                         WriteFile(folder / "run-fail.curve", curvedemo::Run(false)->Serialized()) &&
                         WriteFile(folder / "post-analysis.rec", [&] { std::string s; r.postAnalysis->Serialize(s); return s; }()) &&
                         WriteFile(folder / "display.rec", [&] { std::string s; r.display->Serialize(s); return s; }()) &&
                         WriteFile(folder / "capture.rec", [&] { std::string s; r.capture->Serialize(s); return s; }()) &&
                         WriteFile(folder / "unit.rec", [&] { std::string s; r.unit->Serialize(s); return s; }());
    if (!written) {
        std::fprintf(stderr, "StrivelCurvePanel: cannot write the record files in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}

// Base 0 lets the prefix choose the notation: "0x10" is 16 and "010" is 8, which is handy for
// status bits. The whole text has to be a number: "12a" stops at the "a", and an empty text moves
// the end pointer nowhere; both are refused and leave the value unchanged.
bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!end || *end != '\0' || end == text) return false;
    value = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is made, so this has to come first. The
    // offscreen platform needs no display; a platform set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Painting text needs this object. It also takes Qt's own options out of argc and argv, so the
    // arguments are examined after it is made.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    // The module must stay loaded for as long as getCurve is in use; it lives until main returns,
    // after either command has finished. It is loaded before the command is looked at, so a
    // missing module is reported first, with exit code 1.
    auto module = platform::Module::Load(kCurveVZKModule);
    auto* getCurve = module ? module->Function<GetCurveFn>(kGetCurveExport) : nullptr;
    if (!getCurve) {
        std::fprintf(stderr, "StrivelCurvePanel: CurveVZK.so or its GetCurve is missing\n");
        return 1;
    }
    // A demo without exactly one folder falls through to the test below and gets the usage text.
    if (command == "demo" && argc == 3) return DemoCommand(getCurve, argv[2]);
    if (command != "render") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Options o;
    // Maps each numeric option to its field in o, so parsing writes straight into it and a new
    // number needs just one entry here. The pointers require o to stay where it is while they are
    // used.
    const std::map<std::string, int*> numbers = {
        {"--unit-mode", &o.unitMode},      {"--learn-state", &o.learnState}, {"--channel-state", &o.channelState},
        {"--status", &o.status},           {"--side-bar", &o.sideBar},       {"--learning", &o.learning},
        {"--learn-required", &o.learnRequired}, {"--confirm-ms", &o.confirmMs}, {"--run-view", &o.runView},
        {"--selected", &o.selected},       {"--channel", &o.channel}};
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so a last argument standing alone is an error. The increment
        // below steps over the value, and an option given twice keeps its last value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "StrivelCurvePanel: %s needs a value\n%s", a.c_str(), kUsage);
            return 2;
        }
        const char* v = argv[++i];
        if (a == "--out") o.out = v;
        else if (a == "--size") {
            // Both numbers must be read: "520x405" gives two, "520" only one and is refused. The
            // bounds keep the image from being empty or enormous.
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0 ||
                o.width > 8000 || o.height > 8000) {
                std::fprintf(stderr, "StrivelCurvePanel: --size wants WxH, each 1 to 8000\n");
                return 2;
            }
        } else if (auto it = numbers.find(a); it != numbers.end()) {
            if (!ParseInt(v, *it->second)) {
                std::fprintf(stderr, "StrivelCurvePanel: %s wants a number, not \"%s\"\n", a.c_str(), v);
                return 2;
            }
        } else if (a == "--reference" || a == "--run" || a == "--post-analysis" || a == "--display" ||
                   a == "--capture" || a == "--unit") {
            // Only the path is noted here; RenderCommand opens the files once the whole command
            // line has been accepted.
            o.files[a] = v;
        } else {
            std::fprintf(stderr, "StrivelCurvePanel: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    // Checked after the loop because the options may come in any order. Exit code 2 stands for a
    // command line that cannot be used, 1 for work that failed.
    if (o.out.empty()) {
        std::fprintf(stderr, "StrivelCurvePanel: --out is required\n%s", kUsage);
        return 2;
    }
    return RenderCommand(getCurve, o);
}
