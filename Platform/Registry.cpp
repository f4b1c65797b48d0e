/*
 * Maps key paths to INI files and reads or changes single values in them. RegistryKeyFile turns a
 * key path into a file below RegistryRoot, Load splits that file into lines, and FindValue locates
 * the value's line in [General]. A write or delete changes that place and hands all other lines
 * back to Store as they were read. Every call reads the file anew, and a change is a read, an edit
 * and a replacement of the whole file, so callers that write to one key must take turns.
 */
#include "Platform/Registry.h"


#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"

namespace platform {

namespace {

constexpr uint64_t kLargestKeyFile = 1 << 20;
constexpr std::string_view kGeneral = "[General]";

// Each component becomes a folder or file name: ".." would climb out of the root, and a '/' would
// add levels or, at the front, replace the root altogether. The bytes are taken as unsigned so
// that UTF-8 bytes above 0x7F pass.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/') return false;
    return true;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::vector<std::string_view> Components(std::string_view keyPath) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // In "A\B" the parts start at 0 and 2. A trailing backslash puts `start` at the size, where
    // one more round finds an empty part and drops it. The returned views point into the caller's
    // text and must not outlive it.
    while (start <= keyPath.size()) {
        size_t end = keyPath.find('\\', start);
        if (end == std::string_view::npos) end = keyPath.size();
        // Doubled and trailing backslashes name no key of their own.
        if (end > start) parts.push_back(keyPath.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// QSettings' key form: letters, digits, '_', '-', '.' as they are, every other byte as %XX.
std::string EscapedName(std::string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == '.') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            // A blank is 0x20 and becomes "%20"; '=' becomes "%3D", so in a line written here the
            // first '=' ends the name.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The quotes protect blanks at either end from the trimming on reading, and the escapes keep a
// line break in the value from splitting it over two lines of the file.
std::string QuotedValue(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c);
        }
    }
    return out + "\"";
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A value as QSettings writes it: quoted parts with escapes, or plain text.
std::string UnescapedValue(std::string_view raw) {
    raw = Trimmed(raw);
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case '0': out.push_back('\0'); break;
            default: out.push_back(e);
            }
        } else {
            out.push_back(c);
        }
    }
    // QSettings marks a string that begins with '@' by doubling it.
    if (out.size() >= 2 && out[0] == '@' && out[1] == '@') out.erase(0, 1);
    return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no empty line: "a\nb\n" gives two lines, and Store, which ends each
    // line with a newline, turns them into the same text again.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool IsSection(std::string_view line) {
    line = Trimmed(line);
    return !line.empty() && line.front() == '[';
}

// Index of the line that holds `escaped` in [General], or -1; `sectionEnd` is
// where a new line of the section goes (-1: there is no such section).
long FindValue(const std::vector<std::string>& lines, const std::string& escaped, long* sectionEnd) {
    bool inGeneral = false;
    long found = -1;
    *sectionEnd = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trimmed(lines[i]);
        if (IsSection(line)) {
            inGeneral = line == kGeneral;
            if (inGeneral) *sectionEnd = long(i) + 1;
            continue;
        }
        if (!inGeneral) continue;
        // Blank lines do not move the end: for the lines [General], a=1, blank, [Other] it stays
        // at 2, so a new value lands right under a=1 and the blank line still parts the sections.
        if (!line.empty()) *sectionEnd = long(i) + 1;
        const size_t eq = line.find('=');
        // The search goes on after a match: of duplicate lines the last one counts, and sectionEnd
        // has to take in the rest of the section.
        if (eq != std::string_view::npos && Trimmed(line.substr(0, eq)) == escaped) found = long(i);
    }
    return found;
}

bool Load(const std::filesystem::path& file, std::vector<std::string>& lines) {
    std::string text;
    std::error_code error;
    if (!ReadWholeFile(file, text, kLargestKeyFile, &error)) {
        // A missing file is the normal state of a key that was not written yet, so it gives false
        // without a trace.
        if (error != std::errc::no_such_file_or_directory)
            DebugTrace("Registry: cannot read " + file.string() + ": " + error.message());
        return false;
    }
    lines = SplitLines(text);
    return true;
}

bool Store(const std::filesystem::path& file, const std::vector<std::string>& lines, std::error_code* error) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    std::error_code ec;
    std::filesystem::path folder = file.parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (error) *error = ec;
        DebugTrace("Registry: cannot create " + folder.string() + ": " + ec.message());
        return false;
    }
    if (!WriteFileAtomic(file, text, &ec)) {
        if (error) *error = ec;
        DebugTrace("Registry: cannot write " + file.string() + ": " + ec.message());
        return false;
    }
    return true;
}

bool Refused(std::error_code* error) {
    if (error) *error = std::make_error_code(std::errc::invalid_argument);
    return false;
}

bool WriteRaw(std::string_view keyPath, std::string_view name, const std::string& raw, std::error_code* error) {
    const auto file = RegistryKeyFile(keyPath);
    if (!file || name.empty()) return Refused(error);
    std::vector<std::string> lines;
    Load(*file, lines);
    const std::string escaped = EscapedName(name);
    long sectionEnd = -1;
    const long at = FindValue(lines, escaped, &sectionEnd);
    const std::string line = escaped + "=" + raw;
    // The value's own line is replaced; failing that, a line is added at the end of the section;
    // failing that, a new [General] and a blank line go ahead of the whole text. With no file yet,
    // `lines` is empty and the last case makes its first content.
    if (at >= 0) {
        lines[size_t(at)] = line;
    } else if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, line);
    } else {
        lines.insert(lines.begin(), {std::string(kGeneral), line, std::string()});
    }
    return Store(*file, lines, error);
}

std::optional<std::string> ReadRaw(std::string_view keyPath, std::string_view name) {
    const auto file = RegistryKeyFile(keyPath);
    std::vector<std::string> lines;
    if (!file || name.empty() || !Load(*file, lines)) return std::nullopt;
    long sectionEnd = -1;
    const long at = FindValue(lines, EscapedName(name), &sectionEnd);
    if (at < 0) return std::nullopt;
    const std::string& line = lines[size_t(at)];
    return line.substr(line.find('=') + 1);
}

}  // namespace

std::filesystem::path RegistryRoot() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over, since its meaning would change with the working
    // directory. With neither variable usable, the root is /.config/Vexum.
    if (config && *config == '/') return std::filesystem::path(config) / "Vexum";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".config" / "Vexum";
}

std::optional<std::filesystem::path> RegistryKeyFile(std::string_view keyPath) {
    // The prefix has 15 characters: 8 for "Software", 5 for "Vexum" and two backslashes. A path
    // that is the prefix alone leaves no component and gives nothing.
    if (StartsWithFolded(keyPath, "Software\\Vexum\\")) keyPath.remove_prefix(15);
    const auto parts = Components(keyPath);
    if (parts.empty()) return std::nullopt;
    std::filesystem::path file = RegistryRoot();
    for (std::string_view part : parts) {
        if (!IsPlainName(part)) {
            DebugTrace("Registry: refused key path '" + std::string(keyPath) + "'");
            return std::nullopt;
        }
        file /= std::string(part);
    }
    // Appended rather than set as the extension, so that a key "a.b" becomes a.b.conf and not
    // a.conf.
    file += ".conf";
    return file;
}

std::optional<std::string> RegistryReadString(std::string_view keyPath, std::string_view name) {
    const auto raw = ReadRaw(keyPath, name);
    if (!raw) return std::nullopt;
    return UnescapedValue(*raw);
}

std::optional<uint32_t> RegistryReadDword(std::string_view keyPath, std::string_view name) {
    const auto text = RegistryReadString(keyPath, name);
    if (!text) return std::nullopt;
    uint32_t value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The whole text must be a number that fits 32 bits: "42x", "-1", " 7" and "4294967296" give
    // nothing.
    if (ec != std::errc() || ptr != end || text->empty()) return std::nullopt;
    return value;
}

bool RegistryWriteString(std::string_view keyPath, std::string_view name, std::string_view value,
                         std::error_code* error) {
    // A leading '@' would read back as a QSettings type marker.
    std::string text(value);
    // "@x" is stored as "@@x", and UnescapedValue takes one '@' off again.
    if (!text.empty() && text[0] == '@') text.insert(0, 1, '@');
    return WriteRaw(keyPath, name, QuotedValue(text), error);
}

bool RegistryWriteDword(std::string_view keyPath, std::string_view name, uint32_t value, std::error_code* error) {
    return WriteRaw(keyPath, name, std::to_string(value), error);
}

bool RegistryDeleteValue(std::string_view keyPath, std::string_view name, std::error_code* error) {
    const auto file = RegistryKeyFile(keyPath);
    if (!file || name.empty()) return Refused(error);
    std::vector<std::string> lines;
    if (!Load(*file, lines)) return true;
    long sectionEnd = -1;
    const long at = FindValue(lines, EscapedName(name), &sectionEnd);
    if (at < 0) return true;
    lines.erase(lines.begin() + at);
    return Store(*file, lines, error);
}

RegistryKeyPath::RegistryKeyPath(std::string keyPath) : m_strKeyPath(std::move(keyPath)) {
    // The added backslash does not change which file is meant: Components drops the empty part
    // behind it.
    if (!m_strKeyPath.empty() && m_strKeyPath.back() != '\\') m_strKeyPath.push_back('\\');
}

}  // namespace platform
