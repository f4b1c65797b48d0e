/*
 * Decodes and builds byte strings with the byte order named in each call. ByteReader walks forward
 * over memory it does not own and turns the first read that does not fit into a lasting failure.
 * ByteWriter appends to a string it owns and returns itself, so writes can be chained. The wider
 * writes are built from the narrower ones and the fixed-size reads share one bounds-checked step,
 * so each rule sits in one place.
 */
#pragma once

// One pair of byte helpers for every wire and file form: a reader that refuses
// what does not fit and a writer that appends. Multi-byte values are written
// byte by byte, never by casting pointers into buffers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace strivel {

// Holds just a pointer and a length for the source, which must outlive the reader and the spans
// that Bytes() hands out.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}
    explicit ByteReader(std::string_view bytes)
        : ByteReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}

    size_t Position() const { return m_pos; }
    // m_pos never exceeds m_size, so this cannot wrap. Has() compares n with this remainder rather
    // than adding n to the position, which could overflow for a huge n read from the data.
    size_t Remaining() const { return m_size - m_pos; }
    bool Ok() const { return m_ok; }
    // Every read after a refused one also fails, so a decoder may check Ok() once at the end.
    bool Has(size_t n) const { return m_ok && n <= m_size - m_pos; }

    std::optional<uint8_t> U8() { return Take<uint8_t>(1, [](const uint8_t* p) { return p[0]; }); }
    // For the bytes 12 34 (hex) U16BE gives 0x1234 and U16LE gives 0x3412.
    std::optional<uint16_t> U16BE() { return Take<uint16_t>(2, [](const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }); }
    std::optional<uint16_t> U16LE() { return Take<uint16_t>(2, [](const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }); }
    std::optional<uint32_t> U24BE() {
        return Take<uint32_t>(3, [](const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; });
    }
    // Each high byte is widened to uint32_t before the shift: as a plain int, a top byte of 0x80
    // or more would be shifted into the sign bit.
    std::optional<uint32_t> U32BE() {
        return Take<uint32_t>(4, [](const uint8_t* p) {
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        });
    }
    std::optional<uint32_t> U32LE() {
        return Take<uint32_t>(4, [](const uint8_t* p) {
            return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        });
    }
    std::optional<uint64_t> U64LE() {
        return Take<uint64_t>(8, [](const uint8_t* p) {
            uint64_t v = 0;
            for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
            return v;
        });
    }
    // The signed forms reuse the bits of the unsigned read: FE FF is 0xFFFE and becomes -2.
    std::optional<int16_t> I16LE() { auto v = U16LE(); return v ? std::optional<int16_t>(int16_t(*v)) : std::nullopt; }
    std::optional<int32_t> I32LE() { auto v = U32LE(); return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt; }
    std::optional<int32_t> I32BE() { auto v = U32BE(); return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt; }
    std::optional<float> F32LE() {
        auto v = U32LE();
        if (!v) return std::nullopt;
        float f;
        // Copies the bit pattern; a cast would convert the number instead.
        std::memcpy(&f, &*v, 4);
        return f;
    }
    std::optional<double> F64LE() {
        auto v = U64LE();
        if (!v) return std::nullopt;
        double d;
        std::memcpy(&d, &*v, 8);
        return d;
    }
    // n raw bytes as a view into the source.
    std::optional<std::span<const uint8_t>> Bytes(size_t n) {
        if (!Has(n)) { m_ok = false; return std::nullopt; }
        std::span<const uint8_t> s(m_data + m_pos, n);
        m_pos += n;
        return s;
    }
    // Copies, so the result outlives the source; zero bytes are kept as data.
    std::optional<std::string> String(size_t n) {
        auto b = Bytes(n);
        if (!b) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(b->data()), b->size());
    }
    bool Skip(size_t n) { return Bytes(n).has_value(); }

private:
    template <typename T, typename F>
    std::optional<T> Take(size_t n, F decode) {
        // A read that does not fit takes nothing: the position stays, and the failed flag is what
        // stops later reads.
        if (!Has(n)) { m_ok = false; return std::nullopt; }
        T v = decode(m_data + m_pos);
        m_pos += n;
        return v;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(std::string initial) : m_out(std::move(initial)) {}

    ByteWriter& U8(uint8_t v) { m_out.push_back(char(v)); return *this; }
    ByteWriter& U16BE(uint16_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
    ByteWriter& U16LE(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    ByteWriter& U24BE(uint32_t v) { return U8(uint8_t(v >> 16)).U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
    ByteWriter& U32BE(uint32_t v) { return U16BE(uint16_t(v >> 16)).U16BE(uint16_t(v)); }
    ByteWriter& U32LE(uint32_t v) { return U16LE(uint16_t(v)).U16LE(uint16_t(v >> 16)); }
    // Low half first at each level: 0x0102030405060708 goes out as 08 07 06 05 04 03 02 01.
    ByteWriter& U64LE(uint64_t v) { return U32LE(uint32_t(v)).U32LE(uint32_t(v >> 32)); }
    ByteWriter& I16LE(int16_t v) { return U16LE(uint16_t(v)); }
    ByteWriter& I32LE(int32_t v) { return U32LE(uint32_t(v)); }
    ByteWriter& I32BE(int32_t v) { return U32BE(uint32_t(v)); }
    ByteWriter& F32LE(float f) { uint32_t v; std::memcpy(&v, &f, 4); return U32LE(v); }
    ByteWriter& F64LE(double d) { uint64_t v; std::memcpy(&v, &d, 8); return U64LE(v); }
    ByteWriter& Bytes(const void* p, size_t n) { m_out.append(static_cast<const char*>(p), n); return *this; }
    ByteWriter& Bytes(std::string_view s) { m_out.append(s); return *this; }
    ByteWriter& Zeros(size_t n) { m_out.append(n, '\0'); return *this; }

    size_t Size() const { return m_out.size(); }
    const std::string& Str() const { return m_out; }
    // Room for n more bytes, so that a long run of small writes does not regrow the buffer.
    ByteWriter& Reserve(size_t n) { m_out.reserve(m_out.size() + n); return *this; }
    // Moves the buffer out, so call it last; what the writer holds afterwards is unspecified.
    std::string Take() { return std::move(m_out); }

private:
    std::string m_out;
};

}  // namespace strivel
