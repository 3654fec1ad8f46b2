/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time and re-encoding it with
 * appendUtf8 or appendUtf16. Malformed input is turned into U+FFFD rather than rejected. The other
 * helpers do a truncating copy into a 128-unit buffer, write the hex text of a 16-byte id and give
 * names for result codes.
 */
#include "tests/host/host_strings.h"

#include <cstdio>

namespace qvl::test_host {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The byte count follows the value range. For example, U+00E9 is below 0x800, so it becomes
// 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Code points from 0x10000 up are shifted into 20 bits and split into a high surrogate
        // from the top 10 bits and a low one from the bottom 10. For example, U+1F600 becomes
        // 0xF600, giving 0xD83D and 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

} // namespace

std::string toUtf8(const char16_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char32_t c = text[i];
        // A high surrogate joins the next unit only if that unit is a low surrogate. Reading
        // text[i + 1] stays inside the string because at worst it is the terminator, which fails
        // the range test.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string toUtf8(const std::u16string& text) { return toUtf8(text.c_str()); }

std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length. A continuation byte (10xxxxxx)
        // or 0xF8 and above as a lead gives 0, and so does a sequence running past the end; each
        // yields one U+FFFD and skips a single byte.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        // 0x7F >> length masks the payload bits of the lead byte: a 2-byte lead keeps 5 bits
        // (0x1F), a 3-byte lead keeps 4 and a 4-byte lead keeps 3.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        appendUtf16(out, valid ? c : kReplacement);
        // On a bad continuation byte only the lead is skipped, so the next byte is decoded afresh.
        i += valid ? length : 1;
    }
    return out;
}

void copyToString128(const std::u16string& text, char16_t* destination) {
    const std::size_t count = text.size() < 127 ? text.size() : 127;
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = text[i];
    }
    destination[count] = 0;
}

std::string idText(const Steinberg::TUID id) {
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(id[i]));
        text += digits;
    }
    return text;
}

std::string resultText(Steinberg::tresult result) {
    switch (result) {
        case Steinberg::kResultOk: return "kResultOk";
        case Steinberg::kResultFalse: return "kResultFalse";
        case Steinberg::kNoInterface: return "kNoInterface";
        case Steinberg::kInvalidArgument: return "kInvalidArgument";
        case Steinberg::kNotImplemented: return "kNotImplemented";
        case Steinberg::kInternalError: return "kInternalError";
        case Steinberg::kNotInitialized: return "kNotInitialized";
        case Steinberg::kOutOfMemory: return "kOutOfMemory";
        default: return "result " + std::to_string(result);
    }
}

} // namespace qvl::test_host
