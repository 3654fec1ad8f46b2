#pragma once

#include <string>

namespace qvl::platform::testing {

/** Whether a thread of the stopped process pid is inside code of the library whose file name
    starts with libraryPrefix (say "libdb-"): its instruction pointer, or a word of its live
    stack, points into that library's code. A word that only looks like such an address counts
    too, and so does a thread that cannot be read or still runs: false is sure, true may be
    wrong. */
bool stoppedProcessIsInLibrary(int pid, const std::string& libraryPrefix);

} // namespace qvl::platform::testing
