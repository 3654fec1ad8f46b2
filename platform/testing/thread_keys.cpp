/*
 * Counts free thread-specific keys by creating keys until creation fails, then deleting them all.
 */
#include "platform/testing/thread_keys.h"

namespace qvl::platform::testing {

EveryThreadKey::EveryThreadKey() {
    constexpr std::size_t kFarMoreThanAnySystemHas = 100000;
    pthread_key_t key{};
    // The cap ends the loop even if creation never fails.
    while (keys.size() < kFarMoreThanAnySystemHas && pthread_key_create(&key, nullptr) == 0)
        keys.push_back(key);
}

EveryThreadKey::~EveryThreadKey() {
    for (const pthread_key_t key : keys)
        pthread_key_delete(key);
}

std::size_t freeThreadKeys() { return EveryThreadKey().count(); }

} // namespace qvl::platform::testing
