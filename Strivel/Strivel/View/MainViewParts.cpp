/*
 * Sets up the objects that hang on the main view and supplies plain routines for names, lists,
 * barcodes and drives. MakeMainViewParts creates the prompts first, then the handlers, the compact
 * window and the drive probe, which it starts at once. The prompts live in a child object of the
 * view, and callers can replace them through the reference that PromptsOf returns. The routines in
 * mainparts open no dialog; barcode input and drive probing remember earlier calls in the
 * collector's buffer and in the caller's ProbeState.
 */
#include "Strivel/Strivel/View/MainViewParts.h"

#include <QWidget>

#include <algorithm>
#include <cctype>
#include <memory>

#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Dialogs/DlgMsg.h"
#include "Shared/Dialogs/ListDialogs.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/RemoteUnits.h"

void RegisterPartsManager(CCommView* view, CCommDoc* doc);
void RegisterBarcodeInput(CCommView* view, CCommDoc* doc);
void RegisterFurtherHandlers(CCommView* view, CCommDoc* doc);
void RegisterBatchBarcodes(CCommView* view, CCommDoc* doc);
void RegisterCapStudy(CCommView* view, CCommDoc* doc);

namespace {

// The prompts of one view, kept as a child object so that they go with it.
class CPromptsHolder : public QObject {
public:
    explicit CPromptsHolder(QObject* view) : QObject(view) { setObjectName("MainViewPrompts"); }
    MainViewPrompts prompts;
};

// Each dialog runs modally. The list prompt returns nullopt unless closed with OK, which keeps a
// cancel apart from an empty choice. The box prompt captures the view as a raw pointer, so it must
// not be copied to something that outlives the view.
MainViewPrompts DefaultPrompts(QWidget* view) {
    MainViewPrompts p;
    p.list = [](const QString& first, const QString& second, const QStringList& items) -> std::optional<QString> {
        CDlgListbox dialog;
        dialog.SetContent(first, second, &items);
        if (dialog.DoModal() != ui::IDOK) return std::nullopt;
        return dialog.m_strSelected;
    };
    p.box = [view](const QString& caption, const QString& text, int buttons) {
        CBigMessageBox box(0, view);
        return box.ShowOnce(caption, text, buttons, false);
    };
    p.message = [](const QString& text, int type) {
        CDlgMsg dialog;
        dialog.SetMessage(text, type);
        return dialog.DoModal();
    };
    p.keyboard = [](const QString& blankError, const QString& prompt, QString* value, bool password) {
        return InvokeShowKeyboard(&blankError, &prompt, value, password ? 1 : 0, 0, 0);
    };
    p.image = [](const QString&) {};
    return p;
}

}  // namespace

MainViewPrompts& PromptsOf(QObject* view) {
    auto* holder = ChildOf<CPromptsHolder>(view);
    if (!holder) {
        holder = new CPromptsHolder(view);
        holder->prompts = DefaultPrompts(qobject_cast<QWidget*>(view));
    }
    return holder->prompts;
}

// Call once for a view: PromptsOf finds an existing holder, but each new below makes another
// object.
void MakeMainViewParts(CCommView* view, CCommDoc* doc) {
    PromptsOf(view);
    new CRemoteUnitHandlers(view, doc);
    RegisterPartsManager(view, doc);
    RegisterBarcodeInput(view, doc);
    RegisterFurtherHandlers(view, doc);
    RegisterBatchBarcodes(view, doc);
    RegisterCapStudy(view, doc);
    new CCompactWindow(view, doc);
    (new CDriveProbe(view, doc))->Start();
}

namespace mainparts {

namespace {
std::string Lower(std::string s) {
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
}  // namespace

// Two dots in a row are refused anywhere, so "a.b" passes and "a..b" does not. Bytes from 0x80 up
// pass, which lets UTF-8 names through.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|[]").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

// The first match in list order wins. The stem must match in case, the extension need not: for
// "Lid", "Lid.JPG" fits, while "lid.jpg" and "Lid.v2.jpg" do not.
std::string ChoosePartPicture(const std::string& part, const std::vector<std::string>& files) {
    if (!IsPlainName(part)) return {};
    for (const std::string& f : files) {
        const size_t dot = f.rfind('.');
        if (dot == std::string::npos || f.substr(0, dot) != part) continue;
        const std::string ext = Lower(f.substr(dot));
        if (ext == ".jpg" || ext == ".bmp") return f;
    }
    return {};
}

QStringList DefaultsList(const std::vector<std::string>& names, bool* added) {
    static const QString kFactory = "Vexum Default";
    QStringList list;
    for (const std::string& n : names) list << QString::fromStdString(n);
    // A name that merely contains the factory text, such as one with a number after it, counts as
    // present.
    const bool has = std::any_of(list.begin(), list.end(), [](const QString& n) { return n.contains(kFactory); });
    if (!has) list.prepend(kFactory);
    if (added) *added = !has;
    return list;
}

QStringList LanguageList(const std::vector<std::string>& files) {
    QStringList list{"English"};
    for (const std::string& f : files) {
        // The length test drops a bare ".txt" and keeps the substr offsets from wrapping below
        // zero.
        if (f == "default.txt" || f.size() <= 4 || f.substr(f.size() - 4) != ".txt") continue;
        list << QString::fromStdString(f.substr(0, f.size() - 4));
    }
    return list;
}

// Collecting starts at the prefix's first character, in either case; an empty prefix collects
// nothing. With prefix "#A" and no suffix, "#A123" and a carriage return yield "123".
std::optional<std::string> CBarcodeCollector::Feed(char ch, const std::string& prefix, const std::string& suffix) {
    if (m_strBuffer.empty()) {
        if (!prefix.empty() && std::toupper((unsigned char)prefix[0]) == std::toupper((unsigned char)ch))
            m_strBuffer.push_back(ch);
        return std::nullopt;
    }
    m_strBuffer.push_back(ch);
    const std::string end = suffix.empty() ? std::string("\r") : suffix;
    const bool complete = suffix.empty() ? ch == '\r'
                                         : m_strBuffer.size() >= end.size() &&
                                               m_strBuffer.compare(m_strBuffer.size() - end.size(), end.size(), end) == 0;
    if (!complete) {
        // A reader that never sends its terminator cannot grow the buffer without end.
        if (m_strBuffer.size() >= kMaxBuffer) m_strBuffer.clear();
        return std::nullopt;
    }
    std::string code;
    // The code is what stands between the whole prefix and the terminator.
    const size_t body = m_strBuffer.size() - end.size();
    // If the terminator comes before a whole prefix has arrived, start stops at body and the code
    // is empty.
    const size_t start = std::min(prefix.size(), body);
    code = m_strBuffer.substr(start, body - start);
    m_strBuffer.clear();
    return code;
}

// The first ready drive ends the search. Login is reported as In or Out only on a change, which
// state.driveLogin remembers between calls, so pass the same state each time.
ProbeResult ProbeDrives(const std::vector<DriveEntry>& drives, bool encryptedSupport, ProbeState& state) {
    namespace fs = std::filesystem;
    ProbeResult r;
    bool lockedSeen = false;
    std::error_code ec;
    for (const DriveEntry& d : drives) {
        if (d.ready) {
            std::string root = d.root;
            if (root.empty() || root.back() != '/') root += '/';
            // The error_code overload returns false on a failed lookup instead of throwing.
            r.updatesFound = fs::exists(root + "UpdateFiles", ec);
            if (fs::exists(root + "StrivelAdv/SetupExpert.dll", ec)) {
                r.setupExpertFound = true;
                r.setupExpertPath = root + "StrivelAdv/SetupExpert.dll";
            }
            if (!state.driveLogin) {
                r.login = ProbeResult::Login::In;
                state.driveLogin = 1;
            }
            r.found = true;
            r.drivePath = root;
            state.lockedDrive = lockedSeen ? 1 : 0;
            return r;
        }
        if (encryptedSupport) {
            // Asks once, not on every probe, until a probe that meets no locked drive clears the
            // state.
            if (!lockedSeen && !state.lockedDrive) r.askDriveList = true;
            lockedSeen = true;
        }
    }
    state.lockedDrive = lockedSeen ? 1 : 0;
    if (state.driveLogin) {
        r.login = ProbeResult::Login::Out;
        state.driveLogin = 0;
    }
    return r;
}

}  // namespace mainparts
