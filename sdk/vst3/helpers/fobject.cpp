/*
 * Implements FObject's shared reference count and its FUnknown-only queryInterface, and FUID's
 * conversions between its 16 bytes and numbers or text. word reads the bytes back as big-endian
 * 32-bit words. The text forms go through two local helpers: writeHexBytes for output and hexValue
 * for input. fromString parses into a scratch buffer and copies it into data only once every digit
 * has been accepted.
 */
#include "sdk/vst3/helpers/fobject.h"

namespace Steinberg {

// A null obj is refused outright. A null _iid skips the lookup and, like an unknown id, leaves
// *obj null and answers kNoInterface.
tresult FObject::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (_iid && queryInterfaces<FUnknown>(this, _iid, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

// Relaxed ordering is enough here: the caller already holds a reference, so the count cannot reach
// 0 during this increment.
uint32 FObject::addRef() { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 FObject::release() {
    // acq_rel: the deleting thread must see every write made before other releases.
    const uint32 remaining = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        delete this;
    return remaining;
}

FUID FUID::fromTUID(const TUID uid) noexcept {
    FUID id;
    if (uid)
        std::memcpy(id.data, uid, sizeof(TUID));
    return id;
}

void FUID::toTUID(TUID result) const noexcept { std::memcpy(result, data, sizeof(TUID)); }

bool FUID::isValid() const noexcept {
    for (char8 byte : data)
        if (byte != 0)
            return true;
    return false;
}

// Reads bytes index*4 to index*4+3 with the first byte highest, so bytes 12 34 56 78 give
// 0x12345678. The unsigned char cast keeps bytes of 0x80 and above from sign-extending into the
// upper bits.
uint32 FUID::word(int index) const noexcept {
    uint32 value = 0;
    for (int b = 0; b < 4; ++b)
        value = (value << 8) | static_cast<unsigned char>(data[index * 4 + b]);
    return value;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

char8* writeHexBytes(char8* out, const char8* bytes, int count) noexcept {
    for (int i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *out++ = kHexDigits[byte >> 4];
        *out++ = kHexDigits[byte & 0xF];
    }
    return out;
}

int hexValue(char8 c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void FUID::toString(char8* string) const noexcept { *writeHexBytes(string, data, 16) = 0; }

void FUID::toRegistryString(char8* string) const noexcept {
    // Groups of 4, 2, 2, 2 and 6 bytes.
    char8* out = string;
    *out++ = '{';
    out = writeHexBytes(out, data, 4);
    *out++ = '-';
    out = writeHexBytes(out, data + 4, 2);
    *out++ = '-';
    out = writeHexBytes(out, data + 6, 2);
    *out++ = '-';
    out = writeHexBytes(out, data + 8, 2);
    *out++ = '-';
    out = writeHexBytes(out, data + 10, 6);
    *out++ = '}';
    *out = 0;
}

bool FUID::fromString(const char8* string) noexcept {
    if (!string)
        return false;
    TUID parsed;
    for (int i = 0; i < 16; ++i) {
        const int high = hexValue(string[2 * i]);
        if (high < 0)
            return false;
        const int low = hexValue(string[2 * i + 1]);
        if (low < 0)
            return false;
        parsed[i] = static_cast<char8>((high << 4) | low);
    }
    // Exactly 32 digits are accepted. A longer string is refused here. A shorter one fails
    // earlier, when its terminator reaches hexValue, so nothing past the terminator is ever read.
    if (string[32] != 0)
        return false;
    std::memcpy(data, parsed, sizeof(TUID));
    return true;
}

} // namespace Steinberg
