#pragma once

#include "sdk/vst3/base.h"

#include <string>

namespace qvl::test_host {

// UTF-16 text of the interface (String128 and other NUL-terminated TChar arrays) to and
// from UTF-8. Unpaired surrogates become U+FFFD.
std::string toUtf8(const char16_t* text);
std::string toUtf8(const std::u16string& text);
std::u16string toUtf16(const std::string& text);

// Copies text into a String128-sized array, cut to 127 code units and NUL-terminated.
void copyToString128(const std::u16string& text, char16_t* destination);

// The 32-hex-digit text form of a class id.
std::string idText(const Steinberg::TUID id);

// The name of a result code, e.g. "kResultFalse".
std::string resultText(Steinberg::tresult result);

} // namespace qvl::test_host
