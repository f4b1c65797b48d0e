/*
 * Checks the cipher in three layers: the bare 64-bit block operation against known answers, the
 * 144-byte user record enciphered in place, and the key text chosen for that record. The hex
 * helpers turn the table's text into the two 32-bit halves the block cipher takes, and the record
 * test reuses one row of the same table with its words byte-reversed. The key tests share a
 * fixture that points the data folder at a temporary directory and reads the shipped key before
 * any key file exists, so that later answers can be compared with it.
 */
#include "Shared/Cipher/Blowfish.h"
#include "Shared/Cipher/InstallationSecret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Takes two digits per byte, so "F0" gives the single byte 0xF0; an odd last digit is dropped, and
// text such as "zz" makes stoul throw.
std::vector<uint8_t> Hex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Puts the first byte in the top bits: 4E F9 97 45 becomes 0x4EF99745. The index is not checked,
// so at + 3 must lie inside the vector.
uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// All three are hex text. The keys run from 1 to 24 bytes, while plain and cipher must be 16
// digits, as the test reads a word at bytes 0 and 4.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published ECB vectors, and variable-length keys from the same set.
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

TEST(Blowfish, PublishedVectorsEncryptAndDecrypt) {
    for (const Vector& v : kVectors) {
        // The trace names the key only; two rows share the key 1111111111111111 and differ in
        // their plaintext.
        SCOPED_TRACE(v.key);
        CBlowfish cipher;
        // The vector from Hex lives until the end of this statement, so the span is valid for the
        // Initialize call and no longer.
        ASSERT_TRUE(cipher.Initialize(std::span<const uint8_t>(Hex(v.key))));
        const auto plain = Hex(v.plain), expected = Hex(v.cipher);
        uint32_t left = BE32(plain, 0), right = BE32(plain, 4);
        cipher.Encrypt(&left, &right);
        EXPECT_EQ(left, BE32(expected, 0));
        EXPECT_EQ(right, BE32(expected, 4));
        // Works on the halves Encrypt has just written, so this closes the round trip on the same
        // two variables.
        cipher.Decrypt(&left, &right);
        EXPECT_EQ(left, BE32(plain, 0));
        EXPECT_EQ(right, BE32(plain, 4));
    }
}

TEST(Blowfish, KeyOutsideOneTo56BytesIsRefusedAndLeavesTheBlockAlone) {
    CBlowfish cipher;
    EXPECT_FALSE(cipher.Initialize(std::string_view()));
    // Tries the first length on each side of the range, 0 and 57; the longest key allowed, 56, is
    // tried further down.
    EXPECT_FALSE(cipher.Initialize(std::string(57, 'k')));
    EXPECT_FALSE(cipher.IsKeyed());
    uint32_t left = 1, right = 2;
    // Without a key the call returns with both halves as they were, so a caller that ignores a
    // failed Initialize keeps its plaintext.
    cipher.Encrypt(&left, &right);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(right, 2u);
    // A refused key does not spoil the object: the same cipher can still be keyed afterwards.
    EXPECT_TRUE(cipher.Initialize(std::string(56, 'k')));
    cipher.Reset();
    EXPECT_FALSE(cipher.IsKeyed());
}

// The file form reads each half little-endian: a record made of a vector's
// plaintext words stored little-endian enciphers to the vector's cipher words,
// stored the same way, so the file's bytes are the vector's with each word reversed.
TEST(UserRecordCipher, FileFormReadsTheHalvesLittleEndian) {
    // In this row the four bytes of each word all differ, so a wrong byte order cannot go
    // unnoticed.
    const Vector& v = kVectors[6];
    const auto key = Hex(v.key);
    // The key goes in as raw bytes in the row's own order; only the data words are reversed.
    const std::string keyText(key.begin(), key.end());
    const auto plain = Hex(v.plain), cipher = Hex(v.cipher);
    // Plaintext 01 23 45 67 89 AB CD EF turns into 67 45 23 01 EF CD AB 89. The fixed indexes need
    // a block of eight bytes.
    auto reversedWords = [](const std::vector<uint8_t>& b) {
        return std::vector<uint8_t>{b[3], b[2], b[1], b[0], b[7], b[6], b[5], b[4]};
    };
    std::vector<uint8_t> record;
    // Eighteen blocks of 8 bytes make up the 144-byte record. All are equal, so each must encipher
    // to the same result; chaining one block into the next would show from block 1 on.
    for (int i = 0; i < 18; ++i) {
        auto block = reversedWords(plain);
        record.insert(record.end(), block.begin(), block.end());
    }
    ASSERT_TRUE(EncipherUserRecord(record, keyText));
    const auto expected = reversedWords(cipher);
    for (int i = 0; i < 18; ++i)
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record.begin() + 8 * i)) << "block " << i;
}

TEST(UserRecordCipher, A144ByteRecordRoundTripsAndOtherSizesAreRefused) {
    std::vector<uint8_t> record(kUserRecordSize);
    // Multiplying by the odd number 7 gives 144 different byte values modulo 256, so a swapped or
    // repeated byte shows up in the comparison.
    for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> original = record;
    const std::string key = UserFileKey();

    ASSERT_TRUE(EncipherUserRecord(record, key));
    EXPECT_NE(record, original);
    ASSERT_TRUE(DecipherUserRecord(record, key));
    EXPECT_EQ(record, original);

    // A refused record must also come back untouched, hence the comparison with the fill byte
    // after each call.
    for (size_t size : {size_t(0), size_t(143), size_t(145), size_t(146)}) {
        std::vector<uint8_t> other(size, 0x5A);
        EXPECT_FALSE(EncipherUserRecord(other, key)) << size;
        EXPECT_EQ(other, std::vector<uint8_t>(size, 0x5A)) << size;
    }
}

class UserFileKeySetting : public ::testing::Test {
protected:
    void SetUp() override {
        // Process number and test name together keep tests that run at the same time out of each
        // other's folders.
        m_dir = std::filesystem::temp_directory_path() /
                ("strivel-key-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "Secrets");
        ::setenv("STRIVEL_DATA_DIR", m_dir.c_str(), 1);
        // Must follow setenv and the creation of the empty Secrets folder; with no key file there,
        // the answer is the shipped key.
        m_shipped = UserFileKey();
    }
    void TearDown() override {
        ::unsetenv("STRIVEL_DATA_DIR");
        std::filesystem::remove_all(m_dir);
    }
    void WriteKeyFile(const std::string& text, std::filesystem::perms perms) {
        const auto path = m_dir / "Secrets" / "UserFileKey";
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the permissions change.
        std::ofstream(path, std::ios::binary) << text;
        std::filesystem::permissions(path, perms);
    }

    std::filesystem::path m_dir;
    std::string m_shipped;
};

TEST_F(UserFileKeySetting, ShippedKeyIs41PrintableCharactersWhenNothingIsConfigured) {
    EXPECT_EQ(m_shipped.size(), 41u);
    for (char c : m_shipped) EXPECT_TRUE(c > 0x20 && c < 0x7F);
}

// The installation's key replaces the shipped one; a key file that is there but
// cannot be used leaves no key at all, never the shipped one, so that a user file
// forged with the shipped key is not taken on a unit with a key of its own.
TEST_F(UserFileKeySetting, TheInstallationsKeyOrNoKeyAtAll) {
    using std::filesystem::perms;
    const std::string key = "Another-installation-key-of-41-characters";
    // The control character literal is in two pieces because the letters d, e and f would
    // otherwise be read as part of the hex escape.
    struct Case {
        const char* name;
        std::string text;
        perms mode;
        std::string expected;
    } cases[] = {
        {"owner read-write", key, perms::owner_read | perms::owner_write, key},
        {"owner read only, line end", key + "\r\n", perms::owner_read, key},
        {"the group may read", key, perms::owner_read | perms::group_read, key},
        {"the group may change it", key, perms::owner_read | perms::group_read | perms::group_write, ""},
        {"others may read", key, perms::owner_read | perms::others_read, ""},
        {"control character", "abc\x01" "def", perms::owner_read, ""},
        {"two lines", key + "\nmore", perms::owner_read, ""},
        {"longer than 56", std::string(57, 'x'), perms::owner_read, ""},
        {"empty", "", perms::owner_read, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is written while the owner may still write, and only then does the file get the
        // mode under test.
        WriteKeyFile(c.text, perms::owner_read | perms::owner_write);
        std::filesystem::permissions(m_dir / "Secrets" / "UserFileKey", c.mode);
        EXPECT_EQ(UserFileKey(), c.expected);
        // Opens the file up again, since a read-only mode would stop the next case from
        // overwriting it.
        std::filesystem::permissions(m_dir / "Secrets" / "UserFileKey", perms::owner_all);
    }
    // The same process gets the shipped key again once the file is gone, so the key must be looked
    // up on each call and not remembered.
    std::filesystem::remove(m_dir / "Secrets" / "UserFileKey");
    EXPECT_EQ(UserFileKey(), m_shipped) << "no key file: the shipped key";
}

}  // namespace
