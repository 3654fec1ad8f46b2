/*
 * Defines throwBadAlloc, which only throws std::bad_alloc.
 */
#include "tests/support/allocation_failure.h"

#include <new>

namespace qvl::test::detail {

void throwBadAlloc() { throw std::bad_alloc(); }

} // namespace qvl::test::detail
