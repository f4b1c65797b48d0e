#pragma once

// The published Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1 to
// 56 bytes) and the user-file form built on it: a 144-byte user record as 18
// blocks in electronic-codebook mode, each block's halves read little-endian.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "Platform/Export.h"

class STRIVEL_API CBlowfish {
public:
    static constexpr size_t kMinKeySize = 1;
    static constexpr size_t kMaxKeySize = 56;

    CBlowfish();
    ~CBlowfish();
    CBlowfish(const CBlowfish&) = delete;
    CBlowfish& operator=(const CBlowfish&) = delete;

    // Back to the unkeyed state; the previous key schedule is wiped.
    void Reset();
    // The standard key schedule from the initial constants; false (and unkeyed)
    // for a key outside 1 to 56 bytes.
    bool Initialize(std::span<const uint8_t> key);
    bool Initialize(std::string_view key);
    bool IsKeyed() const { return m_bKeyed; }

    // One block in place, the halves as the standard's big-endian words. An
    // unkeyed object leaves the block unchanged.
    void Encrypt(uint32_t* left, uint32_t* right) const;
    void Decrypt(uint32_t* left, uint32_t* right) const;

private:
    struct Context;
    std::unique_ptr<Context> m_pContext;
    bool m_bKeyed = false;
};

// The size of a user record, `stUserRecord`, in its file.
constexpr size_t kUserRecordSize = 144;

// Enciphers (or deciphers) a user record in place with a fresh cipher keyed by
// `key`. False, and the bytes unchanged, when the record is not 144 bytes or
// the key is not 1 to 56 bytes.
STRIVEL_API bool EncipherUserRecord(std::span<uint8_t> record, std::string_view key);
STRIVEL_API bool DecipherUserRecord(std::span<uint8_t> record, std::string_view key);
