#pragma once

// The comparison peer: Debian's aubionotes (package aubio-tools), run with its default settings.

#include "tools/signals/note_collector.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::recorded {

// Empty when aubionotes is installed; otherwise what is missing.
std::string missingAubioNotes();

// The notes of aubionotes' output: each line "pitch onset offset" (MIDI pitch, seconds) is a
// note; the lines of one number (the times it falls silent) and anything else are skipped.
std::vector<signals::DetectedNote> parseAubioNotes(std::string_view output);

// Runs `aubionotes -i FILE` and returns its notes. Throws std::runtime_error when it fails.
std::vector<signals::DetectedNote> runAubioNotes(const std::filesystem::path& audioFile);

} // namespace qvl::recorded
