#pragma once

namespace qvl::platform {

/** The name of the threads that run bounded tasks; threads started from them inherit it. */
inline constexpr const char* kBoundedThreadName = "qvl-bounded";

} // namespace qvl::platform
