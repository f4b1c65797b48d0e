#pragma once

// Fixed blocks of records and state files: a typed struct whose fields are
// listed once, in block order, by a static Fields(io, self) function. The same
// list writes the block, reads it and counts its size at compile time, so the
// three can never disagree:
//
//   struct stExample {
//       uint8_t version = 0;
//       uint16_t limit[3] = {};
//       template <class Io, class Self> static constexpr void Fields(Io& io, Self& s) {
//           io(s.version); io(s.limit);
//       }
//   };
//   static_assert(strivel::BlockSize<stExample>() == 7);
//
// Multi-byte fields are little-endian; BE24 marks the 24-bit big-endian values
// that some blocks carry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "Shared/Bytes.h"
#include "Shared/SharedValue.h"

namespace strivel {

struct BE24 {
    uint32_t value = 0;
};

class BlockSizer {
public:
    template <class T>
    constexpr void operator()(const T&) { m_size += sizeof(T); }
    constexpr void operator()(const BE24&) { m_size += 3; }
    template <class T, size_t N>
    constexpr void operator()(const T (&a)[N]) { for (const T& x : a) (*this)(x); }
    template <class T, size_t N>
    constexpr void operator()(const std::array<T, N>& a) { for (const T& x : a) (*this)(x); }
    constexpr size_t Size() const { return m_size; }

private:
    size_t m_size = 0;
};

class BlockWriter {
public:
    explicit BlockWriter(ByteWriter& out) : m_out(out) {}
    void operator()(uint8_t v) { m_out.U8(v); }
    void operator()(int8_t v) { m_out.U8(uint8_t(v)); }
    void operator()(char v) { m_out.U8(uint8_t(v)); }
    void operator()(uint16_t v) { m_out.U16LE(v); }
    void operator()(int16_t v) { m_out.U16LE(uint16_t(v)); }
    void operator()(char16_t v) { m_out.U16LE(uint16_t(v)); }
    void operator()(uint32_t v) { m_out.U32LE(v); }
    void operator()(int32_t v) { m_out.U32LE(uint32_t(v)); }
    void operator()(uint64_t v) { m_out.U64LE(v); }
    void operator()(int64_t v) { m_out.U64LE(uint64_t(v)); }
    void operator()(float v) { m_out.F32LE(v); }
    void operator()(double v) { m_out.F64LE(v); }
    void operator()(BE24 v) { m_out.U24BE(v.value & 0xFFFFFF); }
    template <class T>
    void operator()(const SharedValue<T>& v) { (*this)(v.load()); }
    template <class T, size_t N>
    void operator()(const T (&a)[N]) { for (const T& x : a) (*this)(x); }
    template <class T, size_t N>
    void operator()(const std::array<T, N>& a) { for (const T& x : a) (*this)(x); }

private:
    ByteWriter& m_out;
};

// Reads from a span that the caller has checked holds the whole block.
class BlockReader {
public:
    explicit BlockReader(ByteReader& in) : m_in(in) {}
    void operator()(uint8_t& v) { v = m_in.U8().value_or(0); }
    void operator()(int8_t& v) { v = int8_t(m_in.U8().value_or(0)); }
    void operator()(char& v) { v = char(m_in.U8().value_or(0)); }
    void operator()(uint16_t& v) { v = m_in.U16LE().value_or(0); }
    void operator()(int16_t& v) { v = int16_t(m_in.U16LE().value_or(0)); }
    void operator()(char16_t& v) { v = char16_t(m_in.U16LE().value_or(0)); }
    void operator()(uint32_t& v) { v = m_in.U32LE().value_or(0); }
    void operator()(int32_t& v) { v = int32_t(m_in.U32LE().value_or(0)); }
    void operator()(uint64_t& v) { v = m_in.U64LE().value_or(0); }
    void operator()(int64_t& v) { v = int64_t(m_in.U64LE().value_or(0)); }
    void operator()(float& v) { v = m_in.F32LE().value_or(0.0f); }
    void operator()(double& v) { v = m_in.F64LE().value_or(0.0); }
    void operator()(BE24& v) { v.value = m_in.U24BE().value_or(0); }
    template <class T>
    void operator()(SharedValue<T>& v) {
        T read{};
        (*this)(read);
        v = read;
    }
    template <class T, size_t N>
    void operator()(T (&a)[N]) { for (T& x : a) (*this)(x); }
    template <class T, size_t N>
    void operator()(std::array<T, N>& a) { for (T& x : a) (*this)(x); }

private:
    ByteReader& m_in;
};

template <class B>
constexpr size_t BlockSize() {
    BlockSizer sizer;
    const B block{};
    B::Fields(sizer, block);
    return sizer.Size();
}

template <class B>
void AppendBlock(ByteWriter& out, const B& block) {
    BlockWriter w(out);
    B::Fields(w, block);
}

template <class B>
std::string EncodeBlock(const B& block) {
    ByteWriter out;
    AppendBlock(out, block);
    return out.Take();
}

// Reads a whole block; false (block untouched) when fewer bytes remain.
template <class B>
bool ReadBlock(ByteReader& in, B& block) {
    if (!in.Has(BlockSize<B>())) return false;
    B read{};
    BlockReader r(in);
    B::Fields(r, read);
    block = read;
    return true;
}

// The fixed-block rule of the stored records: the body's bytes replace the
// block's first bytes, at most the block length; a shorter body keeps the rest.
template <class B>
void OverlayBlock(B& block, const uint8_t* body, size_t length) {
    std::string bytes = EncodeBlock(block);
    const size_t n = length < bytes.size() ? length : bytes.size();
    if (n) std::memcpy(bytes.data(), body, n);
    ByteReader in(bytes);
    ReadBlock(in, block);
}

}  // namespace strivel
