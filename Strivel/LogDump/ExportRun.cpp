/*
 * Runs a whole export from log set index to CSV. RunExport reads the index, fills a RunContext,
 * binds the converter module, builds the header, then passes each data file through ReadDataFile
 * to CurveColumns or RecordRows. The context only borrows the index and the converter, so both
 * locals must outlive the last conversion. Unreadable or torn data files do not end the run; they
 * are reported in the returned text.
 */
#include "Strivel/LogDump/ExportRun.h"

#include <QApplication>
#include <QThread>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ConvertCmdBase.h"
#include "Shared/Contracts/LogDump.h"
#include "Shared/Dialogs/DlgProgressBar.h"
#include "Strivel/LogDump/LogSetFiles.h"
#include "Strivel/LogDump/RecordRows.h"
#include "Strivel/LogDump/CurveColumns.h"

namespace fs = std::filesystem;

namespace logdump {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr uint64_t kLargestDataFile = 256u << 20;
constexpr int kTextPleaseWait = 160;
// The progress window is repainted every so many steps: the caller's loop waits on this run.
constexpr int kStepsPerRepaint = 25;

// The progress window of a run, when one is asked for and the program has a GUI on this thread.
class RunProgress : public ProgressSink {
public:
    // Qt widgets may be used only on the GUI thread, so without a QApplication or on another
    // thread m_pDialog stays null, and Step and the destructor do nothing.
    RunProgress(bool show, const CLanguageTable* language, int total) {
        if (!show || !qobject_cast<QApplication*>(QCoreApplication::instance()) ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        m_pDialog = std::make_unique<CDlgProgressBar>();
        m_pDialog->Create();
        m_pDialog->SetWaitText(QString::fromStdString(LanguageText(language, kTextPleaseWait, "Please wait")));
        m_pDialog->SetTitle(QString());
        m_pDialog->SetRange(0, total);
        m_pDialog->SetPos(0);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~RunProgress() override {
        if (!m_pDialog) return;
        m_pDialog->hide();
        m_pDialog.reset();
    }
    void Step() override {
        if (!m_pDialog) return;
        m_pDialog->StepIt();
        // User input is held back so that a click or key cannot start other work in the middle of
        // the run. A run of 1000 steps handles events 40 times here.
        if (++m_nSteps % kStepsPerRepaint == 0) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    std::unique_ptr<CDlgProgressBar> m_pDialog;
    int m_nSteps = 0;
};

// The converter module for the length of a run; the object goes before the module.
struct BoundConverter {
    std::unique_ptr<platform::Module> module;
    std::shared_ptr<CConvertCmdBase> converter;
    // The converter's code lies in the module, so its last reference here is released while the
    // module is still loaded.
    ~BoundConverter() { converter.reset(); }
};

// Null when the module does not load, lacks the kGetConvertCmd function or returns no converter;
// RunExport gives the same error text for all three.
std::unique_ptr<BoundConverter> BindConverter(const std::string& name) {
    auto bound = std::make_unique<BoundConverter>();
    bound->module = platform::Module::Load(name);
    if (!bound->module) return nullptr;
    auto* get = bound->module->Function<GetConvertCmdFn>(kGetConvertCmd);
    if (!get) return nullptr;
    bound->converter = get();
    if (!bound->converter) return nullptr;
    return bound;
}

}  // namespace

std::string ExportDateText(std::time_t time) {
    std::tm day{};
    localtime_r(&time, &day);
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900: month 11, day 9, year 99 gives "December 09,
    // 1999".
    std::snprintf(text, sizeof text, "%s %02d, %d", kMonths[day.tm_mon % 12], day.tm_mday, day.tm_year + 1900);
    return text;
}

namespace {

// Whole stretches between line feeds at a time: a row of points has one.
template <class Out, class Append, class EndsInCr>
void AppendWithCrLf(Out& out, std::string_view text, Append append, EndsInCr endsInCr) {
    while (!text.empty()) {
        const size_t feed = text.find('\n');
        append(out, text.substr(0, feed));
        if (feed == std::string_view::npos) return;
        // The check looks at the output, not at the input, so a CR that ended an earlier call
        // still pairs with a line feed that starts this one. "a\r\nb\n" becomes "a\r\nb\r\n".
        append(out, endsInCr(out) ? std::string_view("\n") : std::string_view("\r\n"));
        text.remove_prefix(feed + 1);
    }
}

}  // namespace

void AppendCrLf(std::string& out, std::string_view text) {
    AppendWithCrLf(
        out, text, [](std::string& o, std::string_view t) { o.append(t); },
        [](const std::string& o) { return !o.empty() && o.back() == '\r'; });
}

void AppendCrLf(TextBuffer& out, std::string_view text) {
    AppendWithCrLf(
        out, text, [](TextBuffer& o, std::string_view t) { o.Append(t); },
        [](const TextBuffer& o) { return o.Size() != 0 && o.View().back() == '\r'; });
}

std::string InsertBeforeExtension(const std::string& path, const std::string& insert) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/v1.2/run" with "-1" becomes
    // "/v1.2/run-1", while "/out/run.csv" becomes "/out/run-1.csv".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + insert;
    return path.substr(0, dot) + insert + path.substr(dot);
}

// A data file is a chain of records, each behind a 4-byte big-endian length. *opened tells an
// unreadable file from one that merely holds no records; a torn file still counts as opened.
DataFile ReadDataFile(const fs::path& path, bool* opened) {
    DataFile file;
    *opened = platform::ReadWholeFile(path, file.bytes, kLargestDataFile);
    if (!*opened) return file;
    const auto* p = reinterpret_cast<const uint8_t*>(file.bytes.data());
    const size_t size = file.bytes.size();
    size_t at = 0;
    // at never passes size, so the unsigned subtraction cannot wrap, and at least 4 bytes remain
    // for the length.
    while (size - at >= 4) {
        // The bytes 00 00 01 02 give 258. The cast comes before the shift so that a high first
        // byte does not run into the sign bit of an int.
        const uint32_t length = uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
        // A length of 0 or past the end is a torn write: the records before it stand.
        if (length == 0 || size - at - 4 < length) break;
        // The spans hold offsets into bytes, with the length prefix left out.
        file.spans.emplace_back(at + 4, length);
        at += 4 + size_t(length);
    }
    // Catches both a bad length and one to three stray bytes: a 10-byte file with one 4-byte
    // record stops at 8 and is torn.
    if (at != size) {
        file.torn = true;
        platform::DebugTrace("LogDump: data file " + path.string() + " ends inside a record at byte " +
                             std::to_string(at));
    }
    return file;
}

std::string DamageNote(const std::vector<std::string>& tornFiles) {
    if (tornFiles.empty()) return {};
    std::string names;
    for (const std::string& name : tornFiles) names += (names.empty() ? "" : ", ") + name;
    return kErrorLogFileDamaged + names + " ends inside a record. The curves up to the damage are exported.";
}

std::shared_ptr<CObjCurveBase> RunContext::Convert(std::string_view record) const {
    if (record.empty() || !converter) return nullptr;
    CCmdBase cmd(reinterpret_cast<const uint8_t*>(record.data()), uint32_t(record.size()));
    std::shared_ptr<CObjCurveBase> curve;
    // DecodeCurve takes a pointer it may write through, so it gets a copy and the unit type of the
    // run stays as it was for the next record.
    uint8_t type = unitType;
    if (!converter->DecodeCurve(curve, &cmd, nullptr, &type)) return nullptr;
    return curve;
}

// The order matters: the index comes first because the progress range, the comment format and the
// unit type come from it, and the converter is bound before any data file is read. Errors up to
// that point return at once; later ones are gathered in result while the other data files are
// still exported.
std::string RunExport(const ExportRequest& request) {
    const fs::path setPath(request.setPath);
    const fs::path folder = setPath.parent_path();
    std::string error;
    const auto index = ReadLogSetIndex(request.setPath + ".set", &error);
    if (!index) return error;
    // An index without data files counts as success, and no CSV is written.
    if (index->entries.empty()) return {};

    RunProgress progress(request.showProgress, request.language, index->TotalCurves());

    RunContext context;
    context.index = &*index;
    context.language = request.language;
    context.withPoints = request.withPoints;
    if (request.mode == ExportMode::Records) {
        context.comments = ReadCommentFile(request.setPath + ".lgc", index->formatVersion);
        for (int c = 0; c < kChannels; ++c) {
            if (context.wire[size_t(c)].Open(request.setPath + ".ct" + std::to_string(c))) context.setHasWireData = true;
        }
        // The single ".cti" file is tried only when no ".ct<channel>" file opened, and it takes
        // the place of channel 0.
        if (!context.setHasWireData && context.wire[0].Open(request.setPath + ".cti")) context.setHasWireData = true;
    }

    auto converter = BindConverter(request.converterModule);
    if (!converter) return kErrorLoadingConverter;
    context.converter = converter->converter.get();
    context.unitType = uint8_t(index->unitType);

    const std::time_t now = request.now ? request.now() : std::time(nullptr);
    const std::string date = ExportDateText(now);
    // snprintf cuts a header longer than 511 characters instead of overrunning the buffer.
    char header[512];
    if (request.withPoints)
        std::snprintf(header, sizeof header,
                      "CSV Information\nDate of Export,%s\nLog Version,%d\nKRM900 Version,%s\nLog Export,%s%s",
                      date.c_str(), index->formatVersion, index->serverVersion.c_str(), request.ownVersion.c_str(),
                      request.programVersion.c_str());
    else
        std::snprintf(header, sizeof header, "CSV Information - Date of Export: %s - Log Version: %d - Software Version: %s\r\n",
                      date.c_str(), index->formatVersion, request.programVersion.c_str());

    std::string result;
    std::vector<std::string> torn;
    auto load = [&](const stLogDataFileEntry& entry, bool* opened) { return ReadDataFile(folder / entry.name, opened); };
    // Errors first; the note of the torn files after them.
    auto withDamageNote = [&] {
        const std::string note = DamageNote(torn);
        if (note.empty()) return result;
        return result.empty() ? note : result + "\n" + note;
    };

    if (request.mode == ExportMode::Curves) {
        CurveColumns columns(request.csvPath, header);
        for (const auto& entry : index->entries) {
            bool opened = false;
            const auto records = load(entry, &opened);
            if (!opened) {
                // Remembers the failure and goes on with the next file; a write error from Finish
                // replaces this text.
                result = kErrorExportingFile;
                continue;
            }
            if (records.torn) torn.push_back(entry.name);
            columns.AddDataFile(records, context, progress);
        }
        // Finish has to run even after failed loads, since curves of the readable files may still
        // be waiting in the buffer.
        if (std::string e = columns.Finish(); !e.empty()) result = e;
        return withDamageNote();
    }

    RecordRows rows(request.csvPath, header, context);
    // Unit type 2 with differing error-class lists per channel group: one file per group.
    if (index->unitType == 2) {
        // This pass goes before any row is written because the choice of one or two files holds
        // for the whole export. It stops at the first data file that settles it. opened is not
        // looked at, as the loop below reads the same files again and reports failures.
        for (const auto& entry : index->entries) {
            bool opened = false;
            if (rows.ScanForTwoFiles(load(entry, &opened))) break;
        }
    }
    for (const auto& entry : index->entries) {
        bool opened = false;
        const auto records = load(entry, &opened);
        if (!opened) {
            result = kErrorExportingFile;
            continue;
        }
        if (records.torn) torn.push_back(entry.name);
        rows.AddDataFile(records, progress);
    }
    if (std::string e = rows.Finish(); !e.empty()) result = e;
    return withDamageNote();
}

}  // namespace logdump
