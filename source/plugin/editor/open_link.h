#pragma once

namespace qvl::plugin {

// The editor's default link opener: hands a web link ("https://" and more) or the support
// mail link (alone, or followed by "&body=" and a body) to the desktop's opener, xdg-open.
// Anything else, and text that is not valid UTF-8, is refused. True when the opener was
// started; it runs on its own.
bool openLink(const char* url);

} // namespace qvl::plugin
