#pragma once

#include <pthread.h>

#include <cstddef>
#include <vector>

namespace qvl::platform::testing {

/** Every thread-specific key the process can still create, taken while this lives. */
class EveryThreadKey {
public:
    EveryThreadKey();
    ~EveryThreadKey();
    EveryThreadKey(const EveryThreadKey&) = delete;
    EveryThreadKey& operator=(const EveryThreadKey&) = delete;

    std::size_t count() const noexcept { return keys.size(); }

private:
    std::vector<pthread_key_t> keys;
};

/** How many thread-specific keys the process can still create. */
std::size_t freeThreadKeys();

} // namespace qvl::platform::testing
