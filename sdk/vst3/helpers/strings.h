#pragma once

// UTF-16 text helpers for the fixed-size strings of the VST 3 interface
// (String128 and friends) and the number conversions parameters use.

#include "sdk/vst3/parameters.h"

namespace Steinberg {

// Units in a NUL-terminated UTF-16 text.
int32 strlen16(const char16* text) noexcept;
// Compares two NUL-terminated UTF-16 texts unit by unit (<0, 0, >0).
int32 strcmp16(const char16* a, const char16* b) noexcept;

// Widens 8-bit ASCII text unit by unit into destination, which holds capacity
// units; the result is truncated to capacity - 1 units and always terminated.
// A null source gives the empty text.
void widenAscii(char16* destination, int32 capacity, const char8* source) noexcept;
// Narrows UTF-16 text into 8-bit text the same way; units outside ASCII become '?'.
void narrowToAscii(char8* destination, int32 capacity, const char16* source) noexcept;
// Copies UTF-16 text, truncated to capacity - 1 units, always terminated.
void copyString16(char16* destination, int32 capacity, const char16* source) noexcept;

template <int32 N>
void widenAscii(char16 (&destination)[N], const char8* source) noexcept {
    widenAscii(destination, N, source);
}
template <int32 N>
void narrowToAscii(char8 (&destination)[N], const char16* source) noexcept {
    narrowToAscii(destination, N, source);
}
// Into a String128: at most 127 units of text.
template <int32 N>
void copyString16(char16 (&destination)[N], const char16* source) noexcept {
    copyString16(destination, N, source);
}

// Reads a number from the start of the text the way sscanf "%lf" does on its 8-bit
// form: leading blanks are skipped, and text without a leading number is refused
// (false, value untouched). "inf" and "nan" are numbers here.
bool scanFloat(const char16* text, double& value) noexcept;
// The same with sscanf "%lld".
bool scanInt(const char16* text, int64& value) noexcept;
// Prints "%.*f" with precision decimals into a String128.
void printFloat(double value, int32 precision, Vst::String128 out) noexcept;
// Prints "%lld" into a String128.
void printInt(int64 value, Vst::String128 out) noexcept;

// A String128 that owns its buffer, made from ASCII or UTF-16 text, for passing
// titles and names: UString128("Root") or UString128(u"dB").
class UString128 {
public:
    UString128() noexcept : buffer{} {}
    explicit UString128(const char8* ascii) noexcept { widenAscii(buffer, ascii); }
    explicit UString128(const char16* text) noexcept { copyString16(buffer, text); }

    operator const char16*() const noexcept { return buffer; }
    char16* data() noexcept { return buffer; }
    int32 getLength() const noexcept { return strlen16(buffer); }

private:
    Vst::String128 buffer;
};

} // namespace Steinberg
