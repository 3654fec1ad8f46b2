/*
 * Plain value type with member-wise equality; a default-constructed colour is opaque black, and
 * the transparent constant keeps white channels with zero alpha, so it differs from an all-zero
 * transparent colour.
 */
#pragma once

// An RGBA colour, 8 bits per channel, alpha 255 opaque, not premultiplied.

#include <cstdint>

namespace VSTGUI {

struct CColor {
    std::uint8_t red{0};
    std::uint8_t green{0};
    std::uint8_t blue{0};
    std::uint8_t alpha{255};

    constexpr CColor() = default;
    constexpr CColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
        : red(r), green(g), blue(b), alpha(a) {}
    friend constexpr bool operator==(const CColor&, const CColor&) = default;
};

inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};

} // namespace VSTGUI
