/*
 * Reads and writes a plug-in state as raw bytes on disk, unchanged in either direction, and turns
 * an I/O failure into std::runtime_error naming the file.
 */
#include "tools/render/state_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qvl::render {

std::vector<std::uint8_t> readStateFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read the state file " + path);
    }
    // istreambuf_iterator reads to end of file and keeps every byte, whitespace included, which
    // formatted extraction would skip.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        throw std::runtime_error("cannot read the state file " + path);
    }
    return bytes;
}

void writeStateFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the stream state checked next; a
    // file that could not be opened also leaves it failed.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write the state file " + path);
    }
}

} // namespace qvl::render
