/*
 * These tests cover the UTF-16 string helpers: copying between 8-bit and 16-bit text, cut to fit
 * the buffer; unit-by-unit comparison; number parsing that behaves like sscanf; number printing
 * with a set precision; and building UString128 from either width. String128 has 128 units, so
 * copied text keeps at most 127 units plus the terminator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sdk/vst3/helpers/strings.h"

using namespace Steinberg;
using Steinberg::Vst::String128;

TEST(Strings, WidenAndNarrowTruncateToTheBuffer) {
    String128 wide;
    widenAscii(wide, "Detected notes");
    EXPECT_EQ(std::u16string(wide), u"Detected notes");
    EXPECT_EQ(strlen16(wide), 14);

    // 127 units of text at most, always terminated.
    const std::string longText(200, 'a');
    widenAscii(wide, longText.c_str());
    // 200 source characters are cut to 127, leaving the last unit for the terminator.
    EXPECT_EQ(strlen16(wide), 127);
    copyString16(wide, std::u16string(300, u'b').c_str());
    EXPECT_EQ(std::u16string(wide), std::u16string(127, u'b'));

    // A null source gives an empty string.
    widenAscii(wide, nullptr);
    EXPECT_EQ(wide[0], 0);

    char8 narrow[8];
    narrowToAscii(narrow, u"Gr\u00FC\u00DFe and more");
    EXPECT_STREQ(narrow, "Gr??e a");

    // Bytes above 0x7F widen to the same unit value, not sign-extended.
    char16 one[2];
    // one holds the single widened character plus its terminator.
    widenAscii(one, "\xE9");
    EXPECT_EQ(one[0], 0xE9);
}

TEST(Strings, CompareUnitByUnit) {
    EXPECT_EQ(strcmp16(u"On", u"On"), 0);
    // "Of" is a prefix of "Off", so it sorts first; in the next case the second unit decides,
    // because 'n' is greater than 'f'.
    EXPECT_LT(strcmp16(u"Of", u"Off"), 0);
    EXPECT_GT(strcmp16(u"On", u"Off"), 0);
}

// As sscanf "%lf": leading blanks skipped, trailing text ignored, no number refused.
TEST(Strings, ScanFloatFollowsSscanf) {
    struct Case {
        const char16* text;
        bool accepted;
        double value;
    };
    const Case cases[] = {
        {u"75", true, 75.0}, {u"  12.5ms", true, 12.5}, {u"-1", true, -1.0}, {u"+3e2", true, 300.0},
        {u"", false, 0},     {u"   ", false, 0},        {u"ms", false, 0},   {u".", false, 0},
    };
    for (const auto& c : cases) {
        // The trace narrows each UTF-16 unit to a char, which reads correctly because the case
        // texts are ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + strlen16(c.text)));
        // -99 marks "untouched", because a refused case must leave value as it was.
        double value = -99.0;
        EXPECT_EQ(scanFloat(c.text, value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : -99.0);
    }

    double value = 0;
    // "inf" and "nan" are accepted, as sscanf accepts them.
    ASSERT_TRUE(scanFloat(u"inf", value));
    EXPECT_TRUE(std::isinf(value));
    ASSERT_TRUE(scanFloat(u"nan", value));
    EXPECT_TRUE(std::isnan(value));
    EXPECT_FALSE(scanFloat(nullptr, value));
}

TEST(Strings, PrintsNumbers) {
    String128 text;
    // One decimal rounds -52.041... to -52.0.
    printFloat(-52.04119982655925, 1, text);
    EXPECT_EQ(std::u16string(text), u"-52.0");
    // A precision of 4 pads 0.5 with zeros to 0.5000.
    printFloat(0.5, 4, text);
    EXPECT_EQ(std::u16string(text), u"0.5000");
    printInt(-2, text);
    EXPECT_EQ(std::u16string(text), u"-2");

    int64 integer = 0;
    // scanInt skips the leading blank and ignores the trailing " ms", just as scanFloat does.
    EXPECT_TRUE(scanInt(u" 42 ms", integer));
    EXPECT_EQ(integer, 42);
    EXPECT_FALSE(scanInt(u"x", integer));
}

TEST(Strings, UString128MakesTitlesFromEitherWidth) {
    const UString128 ascii("Root");
    const UString128 wide(u"dB");
    EXPECT_EQ(std::u16string(ascii), u"Root");
    EXPECT_EQ(wide.getLength(), 2);
}
