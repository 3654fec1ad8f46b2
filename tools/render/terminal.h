#pragma once

namespace qvl::render {

// True when standard error goes to a terminal (so progress lines make sense there).
bool stderrIsTerminal();

} // namespace qvl::render
