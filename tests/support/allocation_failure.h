#pragma once

namespace qvl::test::detail {

/** Throws std::bad_alloc, for the counted operator new, which is built without exception tables. */
[[noreturn]] void throwBadAlloc();

} // namespace qvl::test::detail
