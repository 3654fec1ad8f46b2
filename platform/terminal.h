#pragma once

namespace qvl::platform {

// True when standard error goes to a terminal (so that progress lines make sense there).
bool standardErrorIsTerminal() noexcept;

} // namespace qvl::platform
