#pragma once

// The links of the About page: the maker's web site and the support mail link, whose
// subject names the product.

namespace qvl::plugin {

inline constexpr const char* kMakerLink = "https://quorvel.com";
inline constexpr const char* kSupportMailLink = "mailto:support@quorvel.com?subject=QUORVEL";

} // namespace qvl::plugin
