#include "Shared/Cipher/Blowfish.h"

#include <nettle/blowfish.h>

#include <algorithm>
#include <string>

#include "Shared/Bytes.h"

struct CBlowfish::Context {
    blowfish_ctx ctx;
};

namespace {

// A plain memset may be dropped as a dead store before the free.
void Wipe(void* p, size_t n) {
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
    while (n--) *bytes++ = 0;
}

void ToBlock(uint32_t left, uint32_t right, uint8_t block[8]) {
    for (int i = 0; i < 4; ++i) {
        block[i] = uint8_t(left >> (24 - 8 * i));
        block[4 + i] = uint8_t(right >> (24 - 8 * i));
    }
}

void FromBlock(const uint8_t block[8], uint32_t* left, uint32_t* right) {
    *left = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    *right = uint32_t(block[4]) << 24 | uint32_t(block[5]) << 16 | uint32_t(block[6]) << 8 | block[7];
}

}  // namespace

CBlowfish::CBlowfish() : m_pContext(std::make_unique<Context>()) { Reset(); }

CBlowfish::~CBlowfish() { Wipe(&m_pContext->ctx, sizeof m_pContext->ctx); }

void CBlowfish::Reset() {
    Wipe(&m_pContext->ctx, sizeof m_pContext->ctx);
    m_bKeyed = false;
}

bool CBlowfish::Initialize(std::span<const uint8_t> key) {
    Reset();
    if (key.size() < kMinKeySize || key.size() > kMaxKeySize) return false;
    // nettle starts from the initial constants itself. Its weak-key verdict is
    // ignored: the schedule is the standard one either way, and files stored
    // under such a key must still be readable.
    (void)blowfish_set_key(&m_pContext->ctx, key.size(), key.data());
    m_bKeyed = true;
    return true;
}

bool CBlowfish::Initialize(std::string_view key) {
    return Initialize(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
}

void CBlowfish::Encrypt(uint32_t* left, uint32_t* right) const {
    if (!m_bKeyed) return;
    uint8_t block[8];
    ToBlock(*left, *right, block);
    blowfish_encrypt(&m_pContext->ctx, 8, block, block);
    FromBlock(block, left, right);
    Wipe(block, sizeof block);
}

void CBlowfish::Decrypt(uint32_t* left, uint32_t* right) const {
    if (!m_bKeyed) return;
    uint8_t block[8];
    ToBlock(*left, *right, block);
    blowfish_decrypt(&m_pContext->ctx, 8, block, block);
    FromBlock(block, left, right);
    Wipe(block, sizeof block);
}

namespace {

// The file form: each 8-byte block is two little-endian words, the first the left half.
bool CipherUserRecord(std::span<uint8_t> record, std::string_view key, bool encipher) {
    if (record.size() != kUserRecordSize) return false;
    CBlowfish cipher;
    if (!cipher.Initialize(key)) return false;
    strivel::ByteReader in(record.data(), record.size());
    strivel::ByteWriter out;
    while (in.Remaining() >= 8) {
        uint32_t left = *in.U32LE();
        uint32_t right = *in.U32LE();
        if (encipher)
            cipher.Encrypt(&left, &right);
        else
            cipher.Decrypt(&left, &right);
        out.U32LE(left).U32LE(right);
    }
    std::string bytes = out.Take();
    std::copy(bytes.begin(), bytes.end(), record.begin());
    Wipe(bytes.data(), bytes.size());
    return true;
}

}  // namespace

bool EncipherUserRecord(std::span<uint8_t> record, std::string_view key) {
    return CipherUserRecord(record, key, true);
}

bool DecipherUserRecord(std::span<uint8_t> record, std::string_view key) {
    return CipherUserRecord(record, key, false);
}
