/*
 * Checks a link against the allowed forms and for well-formed UTF-8 before passing it, as the
 * single argument, to xdg-open through platform::startDetachedProgram.
 */
#include "plugin/editor/open_link.h"

#include "plugin/editor/about_links.h"

#include "platform/detached_program.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace qvl::plugin {

namespace {

constexpr std::string_view kWebScheme = "https://";
constexpr std::string_view kMailBody = "&body=";

bool isOpenableLink(std::string_view link) {
    const std::string_view mail = kSupportMailLink;
    // The mail link counts alone or followed directly by "&body="; a mail link with any other
    // suffix is refused.
    return link.starts_with(kWebScheme) || link == mail ||
           (link.starts_with(mail) && link.substr(mail.size()).starts_with(kMailBody));
}

// The lead byte of each UTF-8 sequence length, and the smallest code point that needs it.
struct Utf8Form {
    unsigned char mask;
    unsigned char bits;
    std::size_t length;
    char32_t smallest;
};
constexpr Utf8Form kUtf8Forms[] = {
    {0x80, 0x00, 1, 0}, {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const Utf8Form* form = std::find_if(std::begin(kUtf8Forms), std::end(kUtf8Forms),
                                            [&](const Utf8Form& f) { return (lead & f.mask) == f.bits; });
        // No form matching the lead byte means a stray continuation or an invalid byte; too few
        // bytes left means a truncated sequence.
        if (form == std::end(kUtf8Forms) || text.size() - i < form->length) {
            return false;
        }
        // The lead byte's payload bits start the code point; each continuation byte adds six more.
        char32_t code = lead & static_cast<unsigned char>(~form->mask);
        for (std::size_t k = 1; k < form->length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // An overlong form fails the smallest check, for example a two-byte sequence encoding a
        // value below 0x80.
        if (code < form->smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += form->length;
    }
    return true;
}

} // namespace

bool openLink(const char* url) {
    // Null is refused before the string_view is built from it.
    if (url == nullptr) {
        return false;
    }
    const std::string_view link(url);
    if (!isOpenableLink(link) || !isValidUtf8(link)) {
        return false;
    }
    return platform::startDetachedProgram("xdg-open", {std::string(link)});
}

} // namespace qvl::plugin
