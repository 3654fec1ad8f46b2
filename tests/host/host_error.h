#pragma once

#include <stdexcept>
#include <string>

namespace qvl::test_host {

// Everything the test host cannot do (a bundle that does not load, a class that cannot be
// created, a refused bring-up step) is thrown as a HostError with a message that says why.
class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace qvl::test_host
