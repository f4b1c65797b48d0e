/*
 * Pins the exact bytes that commands serialise to and checks that MakeCommand and DecodeRemote can
 * read them back. Expected values are written as spaced hex, the form Hex gives a serialised
 * string, so a mismatch shows which byte differs. A remote command is also fed back with a false
 * text length and with nothing after its first two bytes, and both must be refused.
 */
#include <gtest/gtest.h>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"

namespace {

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(CmdBase, RebuiltFromCodeByteAloneHasEmptyPayload) {
    const uint8_t code = 55;
    CCmdBase cmd(&code, 1);
    EXPECT_TRUE(cmd.m_bHasData);
    EXPECT_EQ(cmd.m_nLength, 0u);
    EXPECT_EQ(Hex(cmd.Serialize()), "37");
}

TEST(CmdBase, SerialisedForms) {
    struct Case {
        const char* what;
        std::shared_ptr<CCmdBase> cmd;
        const char* hex;
    };
    // Fills all three fields whatever the flags say, so the expected bytes show what the flags let
    // through: 1 writes the data, 2 the name, 4 the value. The four-byte text length is written
    // even when no text follows.
    auto remote = [](uint8_t flags, std::string name, std::string data, int32_t value) {
        auto r = std::make_shared<CCmdRemote>(10, flags);
        r->m_strName = std::move(name);
        r->m_strData = std::move(data);
        r->m_nValue = value;
        return r;
    };
    const Case cases[] = {
        {"code alone", std::make_shared<CCmdBase>(55), "37"},
        {"mode", std::make_shared<CCmdMode>(150, 2), "14 96 02"},
        {"mode2", std::make_shared<CCmdMode>(95, 3, 7), "17 5F 03 01 07"},
        {"request low byte", std::make_shared<CCmdRequest>(306), "15 32"},
        {"remote name wins over data", remote(3, "ab", "xyz", 0), "FA 01 0A 03 00 00 00 02 61 62"},
        {"remote empty data", remote(1, "ab", "", 0), "FA 01 0A 01 00 00 00 00"},
        {"remote no text", remote(0, "ab", "xyz", 0), "FA 01 0A 00 00 00 00 00"},
        {"remote value -1", remote(4, "", "", -1), "FA 01 0A 04 00 00 00 00 FF FF FF FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(c.cmd->Serialize()), c.hex) << c.what;
}

TEST(CmdBase, ModeCarriesPayloadForInProcessReaders) {
    CCmdMode mode(150, 2);
    ASSERT_EQ(mode.m_nLength, 2u);
    EXPECT_EQ(mode.Payload()[0], 0x96);
    EXPECT_EQ(mode.Payload()[1], 2);
    CCmdMode mode2(95, 3, 7);
    EXPECT_EQ(mode2.m_nLength, 0u);
    EXPECT_TRUE(mode2.m_bHasData);
}

// The text starts at offset 8, and 400 characters are cut to keep the fixed size. The number
// 0x01020304 goes out lowest byte first, as 04 03 02 01.
TEST(CmdBase, LogCommentIsAlways257Bytes) {
    EXPECT_EQ(CCmdLogComment().Serialize().size(), 257u);
    EXPECT_EQ(CCmdLogComment(1, 7, 0, std::string(400, 'x')).Serialize().size(), 257u);
    const std::string s = CCmdLogComment(3, 0x01020304, 9, "hi").Serialize();
    EXPECT_EQ(Hex(s.substr(0, 10)), "16 FF 03 04 03 02 01 09 68 69");
}

TEST(CmdBase, RemoteRoundTripsAndRefusesLyingLength) {
    // Flags 6 are name (2) plus value (4).
    CCmdRemote r(1, 6);
    r.m_strName = "a.sez";
    r.m_nValue = 3;
    auto rebuilt = MakeCommand(r.Serialize());
    auto f = DecodeRemote(*rebuilt);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "a.sez");
    EXPECT_EQ(f->value, 3);

    std::string lying = r.Serialize();
    lying[7] = char(0x7F);  // text length far beyond the payload
    EXPECT_FALSE(DecodeRemote(*MakeCommand(lying)));
    EXPECT_FALSE(DecodeRemote(*MakeCommand(std::string("\xFA\x01", 2))));
}

}  // namespace
