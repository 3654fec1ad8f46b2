#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvl::render {

// The bytes of a saved plug-in state; throws std::runtime_error naming the file when it
// cannot be read.
std::vector<std::uint8_t> readStateFile(const std::string& path);

// Writes a plug-in state as it is; throws std::runtime_error naming the file on failure.
void writeStateFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace qvl::render
