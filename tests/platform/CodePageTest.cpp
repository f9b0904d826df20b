#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Text.h"

TEST(CodePage, Windows1252BothWays)
{
    EXPECT_EQ(Utf8ToWindows1252("S\xC3\xA3o Jos\xC3\xA9"), "S\xE3o Jos\xE9");
    EXPECT_EQ(Utf8ToWindows1252("\xE2\x82\xAC 5"), "\x80 5");            // euro sign
    EXPECT_EQ(Utf8ToWindows1252("\xE6\x97\xA5"), "?");                    // not in the code page
    EXPECT_EQ(Utf8ToWindows1252("a\xFF" "b"), "a?b");                     // broken UTF-8
    EXPECT_EQ(Windows1252ToUtf8("S\xE3o \x80"), "S\xC3\xA3o \xE2\x82\xAC");
}

TEST(CodePage, StrictUtf8Decoding)
{
    std::u32string cps;
    EXPECT_TRUE(DecodeUtf8("\xC3\xA9", cps));
    EXPECT_EQ(cps, U"\u00E9");
    EXPECT_FALSE(DecodeUtf8("\xC0\xAF", cps));          // overlong
    EXPECT_FALSE(DecodeUtf8("\xED\xA0\x80", cps));      // surrogate
    EXPECT_FALSE(DecodeUtf8("\xC3", cps));              // cut short
    EXPECT_EQ(EncodeUtf8(U"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Text, TrimAndAsciiCase)
{
    EXPECT_EQ(Trim("\t\r\n x y \x01"), "x y");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(AsciiLower("AbC\xC3\x89"), "abc\xC3\x89"); // É stays
    EXPECT_TRUE(SameTextAscii("SHOUTcast", "shoutcast"));
    EXPECT_FALSE(SameTextAscii("shoutcast ", "shoutcast"));
}

// Addresses shown or logged keep no password or token; text from outside
// reaches a log line or a command as one printable line.
TEST(Text, ShownUrlAndPrintableLine)
{
    EXPECT_EQ(ShownUrl("https://dj:segredo@radio.example/hook?token=abc#x"), "https://***@radio.example/hook");
    EXPECT_EQ(ShownUrl("http://radio.example:8000/stream"), "http://radio.example:8000/stream");
    EXPECT_EQ(ShownUrl("http://h/a@b?k=v"), "http://h/a@b") << "an @ in the path is no user";
    EXPECT_EQ(ShownUrl("user:pw@h"), "***@h");
    EXPECT_EQ(PrintableLine("a\r\nb\tc\x1b[31m\x7f\xC2\x9B" "d \xC3\xA7", 100), "a  b c [31m  d \xC3\xA7");
    EXPECT_EQ(PrintableLine(std::string(10, 'x'), 8), "xxxxx...");
    EXPECT_EQ(PrintableLine("abcd\xC3\xA7\xC3\xA7x", 8), "abcd...") << "never half a character";
}
