/*
 * Implements UTF-16 length and comparison, bounded copies between 8-bit and UTF-16 text, and
 * number conversions. All three copy functions stop at capacity - 1 units or at the source's
 * terminator, then write a terminator. Scanning narrows the text into a 256-unit 8-bit buffer and
 * hands that to sscanf. Printing formats with snprintf into 128 bytes and widens the result into a
 * String128.
 */
#include "sdk/vst3/helpers/strings.h"

#include <cstdio>

namespace Steinberg {

namespace {

// Long enough for any number a user types; longer texts are cut before scanning.
constexpr int32 kScanBufferSize = 256;

} // namespace

int32 strlen16(const char16* text) noexcept {
    if (!text)
        return 0;
    int32 length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

int32 strcmp16(const char16* a, const char16* b) noexcept {
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

void widenAscii(char16* destination, int32 capacity, const char8* source) noexcept {
    if (!destination || capacity <= 0)
        return;
    int32 i = 0;
    if (source)
        for (; i < capacity - 1 && source[i] != 0; ++i)
            destination[i] = static_cast<char16>(static_cast<unsigned char>(source[i]));
    // i stays 0 for a null source, giving the empty text; with capacity 1 only the terminator is
    // written.
    destination[i] = 0;
}

void narrowToAscii(char8* destination, int32 capacity, const char16* source) noexcept {
    if (!destination || capacity <= 0)
        return;
    int32 i = 0;
    if (source)
        for (; i < capacity - 1 && source[i] != 0; ++i)
            destination[i] = source[i] < 0x80 ? static_cast<char8>(source[i]) : '?';
    destination[i] = 0;
}

void copyString16(char16* destination, int32 capacity, const char16* source) noexcept {
    if (!destination || capacity <= 0)
        return;
    int32 i = 0;
    if (source)
        for (; i < capacity - 1 && source[i] != 0; ++i)
            destination[i] = source[i];
    destination[i] = 0;
}

bool scanFloat(const char16* text, double& value) noexcept {
    char8 ascii[kScanBufferSize];
    // Text past 255 units is cut off, so only its first 255 units are scanned, and units outside
    // ASCII become '?' before sscanf sees them.
    narrowToAscii(ascii, text);
    double scanned = 0;
    if (std::sscanf(ascii, "%lf", &scanned) != 1)
        return false;
    value = scanned;
    return true;
}

bool scanInt(const char16* text, int64& value) noexcept {
    char8 ascii[kScanBufferSize];
    narrowToAscii(ascii, text);
    long long scanned = 0;
    if (std::sscanf(ascii, "%lld", &scanned) != 1)
        return false;
    value = scanned;
    return true;
}

void printFloat(double value, int32 precision, Vst::String128 out) noexcept {
    char8 ascii[128];
    // A formatting error leaves the empty text; snprintf cuts output longer than 127 characters.
    if (std::snprintf(ascii, sizeof(ascii), "%.*f", precision, value) < 0)
        ascii[0] = 0;
    widenAscii(out, 128, ascii);
}

void printInt(int64 value, Vst::String128 out) noexcept {
    char8 ascii[128];
    if (std::snprintf(ascii, sizeof(ascii), "%lld", static_cast<long long>(value)) < 0)
        ascii[0] = 0;
    widenAscii(out, 128, ascii);
}

} // namespace Steinberg
