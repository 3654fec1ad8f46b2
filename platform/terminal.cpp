/*
 * Reports whether standard error is a terminal, through isatty.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace qvl::platform {

bool standardErrorIsTerminal() noexcept { return isatty(STDERR_FILENO) == 1; }

} // namespace qvl::platform
