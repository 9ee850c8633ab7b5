// The device's code page without Qt: every byte is one Windows-1251
// character, in UTF-8.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/Cp1251.h"

namespace tirv {
namespace {

// Byte 0x98, which Windows-1251 leaves unassigned, must come out as the control character U+0098,
// not as a replacement.
TEST(Cp1251ToUtf8, Characters) {
    const struct {
        // Keeps its length, so the NUL row is one byte; a plain "\0" literal would convert to an
        // empty string.
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"", ""},
        {std::string(1, '\0'), std::string(1, '\0')},
        {"\r\n\x1B\x7F", "\r\n\x1B\x7F"},
        {"\x80", "\u0402"},
        {"\x88", "\u20AC"},
        {"\x98", "\u0098"},
        {"\xA0", "\u00A0"},
        {"\xB9", "\u2116"},
        {"\xC0\xDF\xE0\xFF", "\u0410\u042F\u0430\u044F"},
        {"\xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0", "Настройка"},
    };
    for (const auto& c : cases) EXPECT_EQ(Cp1251ToUtf8(c.bytes), c.utf8) << c.utf8;
}

TEST(Cp1251ToUtf8, NoTwoBytesShareACharacter) {
    std::set<std::string> characters;
    // The set drops repeats: two bytes sharing one character would leave 255 entries.
    for (int b = 0; b < 256; ++b) characters.insert(Cp1251ToUtf8(std::string(1, static_cast<char>(b))));
    EXPECT_EQ(characters.size(), 256u);
}

}  // namespace
}  // namespace tirv
