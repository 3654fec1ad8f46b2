#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qvl::recorded {

// Runs program (found on PATH when it holds no slash) with its arguments and waits for it to
// end, at most timeout; its output and error output go to outputFile (replaced). True when it
// exited with code 0; otherwise false with the reason in error. A program still running at the
// timeout is stopped by its process id.
bool runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputFile,
                std::chrono::seconds timeout, std::string& error);

// A name part no other run, process or thread is handed at the same time, for files that are
// written under one name and then renamed.
std::string uniqueSuffix();

} // namespace qvl::recorded
