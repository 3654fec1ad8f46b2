#pragma once

// The texts and links of the About page. The editor opens the two links with its link
// opener; openLink accepts the support mail link (and it with a body) as its only mail link.

namespace qvl::plugin {

inline constexpr const char* kAboutTitle = "QUORVEL 1.0";
inline constexpr const char* kMakerCopyright = "\u00A9 2026 Vantrel";
inline constexpr const char* kRightsReserved = "All rights reserved";
inline constexpr const char* kMakerSiteLink = "https://quorvel.com";
inline constexpr const char* kSupportAddress = "support@quorvel.com";
// To the support address, the page's title as the subject.
inline constexpr const char* kSupportMailLink = "mailto:support@quorvel.com?subject=QUORVEL%201.0";

} // namespace qvl::plugin
