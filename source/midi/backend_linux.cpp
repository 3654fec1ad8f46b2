/*
 * Builds each instance's backend over the source acquireSharedSource() returns.
 */
#include "midi/backend.h"
#include "midi/shared_device_backend.h"

namespace qvl::midi {

std::unique_ptr<Backend> createBackend() { return std::make_unique<SharedDeviceBackend>(acquireSharedSource()); }

} // namespace qvl::midi
