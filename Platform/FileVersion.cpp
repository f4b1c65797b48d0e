/*
 * Reads the version mark by parsing an ELF file's bytes, without loading it as a module.
 * ReadFileVersion takes the file into memory, checks the header, gathers the section table, finds
 * the note section by name and hands its bytes to FromNote. FileVersionText turns the result into
 * text when the company matches, and FileOfAddress can supply the path of a loaded module.
 */
#include "Platform/FileVersion.h"

#include <dlfcn.h>
#include <elf.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// A bounded view of the file's bytes: every read checks its range.
class Bytes {
public:
    explicit Bytes(std::string data) : m_data(std::move(data)) {}
    template <class T>
    std::optional<T> At(uint64_t offset) const {
        // Compared by subtraction, as offset + sizeof(T) could wrap for a huge offset read from
        // the file. With 100 bytes, offset 90 leaves 10, too few for a 64-byte header.
        if (offset > m_data.size() || m_data.size() - offset < sizeof(T)) return std::nullopt;
        T value;
        std::memcpy(&value, m_data.data() + offset, sizeof(T));
        return value;
    }
    // The view points into m_data and must not outlive this object; a range past the end gives an
    // empty view.
    std::string_view Range(uint64_t offset, uint64_t size) const {
        if (offset > m_data.size() || m_data.size() - offset < size) return {};
        return std::string_view(m_data).substr(size_t(offset), size_t(size));
    }
    size_t Size() const { return m_data.size(); }

private:
    std::string m_data;
};

constexpr size_t kLargestReadFile = 512u << 20;

std::optional<FileVersion> FromNote(std::string_view section) {
    // The length 8 includes the terminator, because an ELF note's name size counts it.
    const std::string_view name("Strivel\0", 8);
    for (size_t at = 0; section.size() - at >= 12;) {
        uint32_t sizes[3];
        std::memcpy(sizes, section.data() + at, 12);
        // Name and data are each padded to four bytes: size 5 gives (5 + 3) & ~3 = 8.
        const size_t nameSize = (sizes[0] + 3u) & ~size_t(3), descSize = (sizes[1] + 3u) & ~size_t(3);
        if (section.size() - at - 12 < nameSize + descSize) return std::nullopt;
        const std::string_view noteName = section.substr(at + 12, sizes[0]);
        const std::string_view desc = section.substr(at + 12 + nameSize, sizes[1]);
        if (sizes[2] == kVersionNoteType && noteName == name && desc.size() >= 8) {
            FileVersion v;
            std::memcpy(v.number.data(), desc.data(), 8);
            const std::string_view company = desc.substr(8);
            // The text ends at its first zero, or at the end of the data when it fills the field.
            v.company = std::string(company.substr(0, company.find('\0')));
            return v;
        }
        at += 12 + nameSize + descSize;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buffer[65536];
    // The last block is usually short: read then fails, but gcount still tells how many bytes
    // arrived.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.append(buffer, size_t(in.gcount()));
        if (data.size() > kLargestReadFile) return std::nullopt;
    }
    const Bytes bytes(std::move(data));
    const auto header = bytes.At<Elf64_Ehdr>(0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shentsize != sizeof(Elf64_Shdr))
        return std::nullopt;
    std::vector<Elf64_Shdr> sections;
    for (uint16_t i = 0; i < header->e_shnum; ++i) {
        const auto s = bytes.At<Elf64_Shdr>(header->e_shoff + uint64_t(i) * sizeof(Elf64_Shdr));
        if (!s) return std::nullopt;
        sections.push_back(*s);
    }
    // This also ends the search for a file without sections, where even index 0 is out of range.
    if (header->e_shstrndx >= sections.size()) return std::nullopt;
    const Elf64_Shdr& names = sections[header->e_shstrndx];
    const std::string_view nameTable = bytes.Range(names.sh_offset, names.sh_size);
    for (const Elf64_Shdr& s : sections) {
        // A SHT_NOBITS section takes no room in the file, so its offset leads to no bytes of its
        // own.
        if (s.sh_name >= nameTable.size() || s.sh_type == SHT_NOBITS) continue;
        const std::string_view sectionName = nameTable.substr(s.sh_name, nameTable.find('\0', s.sh_name) - s.sh_name);
        if (sectionName != ".note.strivel") continue;
        return FromNote(bytes.Range(s.sh_offset, s.sh_size));
    }
    return std::nullopt;
}

std::filesystem::path FileOfAddress(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : path;
}

}  // namespace platform

namespace platform {

std::string FileVersionText(const std::filesystem::path& file, std::string_view makerName, std::string_view legalForm) {
    const auto version = ReadFileVersion(file);
    if (!version) return {};
    std::string company = version->company;
    // The cast matters: tolower is undefined for a negative char, which a non-ASCII letter can be.
    for (char& c : company) c = char(std::tolower(uint8_t(c)));
    if (company.find(makerName) == std::string::npos || company.find(legalForm) == std::string::npos) return {};
    const auto& n = version->number;
    return std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." + std::to_string(n[3]);
}

}  // namespace platform
