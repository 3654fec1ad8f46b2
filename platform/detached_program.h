#pragma once

#include <string>
#include <vector>

namespace qvl::platform {

// Starts program, found on PATH, with arguments as its own argument vector (never through
// a shell, so no argument is interpreted), and does not wait for it: it runs on outside
// this process's children, so nothing here waits for it or is left unreaped. Its input is
// /dev/null; it inherits no descriptor beyond standard output and error, and starts with
// default signal handling. True when the program was started.
bool startDetachedProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace qvl::platform
