#pragma once

// The small test models built for these tests and the runtime the tests share.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvl::basic_pitch::test {

inline std::vector<unsigned char> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// interface_model.onnx, wrong_shape_model.onnx or failing_run_model.onnx.
inline std::vector<unsigned char> testModel(const std::string& name) {
    return readFileBytes(std::string(QVL_TEST_MODELS_DIR) + "/" + name);
}

} // namespace qvl::basic_pitch::test
