/*
 * Decides whether a loaded runtime's API base and table can be used. It first checks the version
 * text, then makes a few calls whose answers are known in advance. ApiPassesProbes chains the
 * checks with &&, so table slots are only called once the version reads 1.x with x at least 24,
 * and each later probe runs only if the earlier ones passed. Every status and options object a
 * probe creates is released before it returns.
 */
#include "sdk/onnxruntime/ort_api_probe.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace Ort {
namespace {

constexpr int kRequiredMajor = 1;
constexpr int kMinimumMinor = 24; // the table only grows, so later minors keep our slots

// "1.24.0" passes with major 1 and minor 24, and anything after the minor is ignored. "1.23",
// "2.30", "1", "1." and a minor too large for int all fail.
bool versionIsSupported(const char* text) {
    if (text == nullptr) {
        return false;
    }
    const std::string_view version(text);
    int major = 0;
    int minor = 0;
    const char* const end = version.data() + version.size();
    const auto [afterMajor, majorError] = std::from_chars(version.data(), end, major);
    if (majorError != std::errc{} || afterMajor == end || *afterMajor != '.') {
        return false;
    }
    const auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, minor);
    if (minorError != std::errc{} || afterMinor == afterMajor + 1) {
        return false;
    }
    return major == kRequiredMajor && minor >= kMinimumMinor;
}

// Releases a probe's status and tells whether it carried the expected code (ORT_OK: no status).
bool statusHasCode(const OrtApi& api, OrtStatus* status, OrtErrorCode expected) {
    // A non-null status is always released here, whichever code it carries.
    if (status == nullptr) {
        return expected == ORT_OK;
    }
    const bool matches = OrtSlot::function<OrtSlot::GetErrorCode>(api)(status) == expected;
    OrtSlot::function<OrtSlot::ReleaseStatus>(api)(status);
    return matches;
}

bool statusRoundTrips(const OrtApi& api) {
    OrtStatus* status = OrtSlot::function<OrtSlot::CreateStatus>(api)(ORT_INVALID_ARGUMENT, "probe");
    if (status == nullptr) {
        return false;
    }
    const char* message = OrtSlot::function<OrtSlot::GetErrorMessage>(api)(status);
    // The message belongs to the status, so it must be read and compared before statusHasCode
    // releases it. statusHasCode is also evaluated first in the return, so the status is freed
    // even when the message does not match.
    const bool messageMatches = message != nullptr && std::strcmp(message, "probe") == 0;
    return statusHasCode(api, status, ORT_INVALID_ARGUMENT) && messageMatches;
}

bool sessionOptionsCheckArguments(const OrtApi& api) {
    OrtSessionOptions* options = nullptr;
    if (OrtSlot::function<OrtSlot::CreateSessionOptions>(api)(&options) != nullptr || options == nullptr) {
        return false;
    }
    const auto setLevel = OrtSlot::function<OrtSlot::SetSessionGraphOptimizationLevel>(api);
    const auto setMode = OrtSlot::function<OrtSlot::SetSessionExecutionMode>(api);
    // 7 and 5 are not values of either enumeration, so a table whose slots are where they should
    // be rejects them. ORT_ENABLE_ALL must be accepted. Short-circuiting skips the later calls
    // once one fails.
    const bool answers =
        statusHasCode(api, setLevel(options, static_cast<GraphOptimizationLevel>(7)), ORT_INVALID_ARGUMENT) &&
        statusHasCode(api, setLevel(options, ORT_ENABLE_ALL), ORT_OK) &&
        statusHasCode(api, setMode(options, static_cast<ExecutionMode>(5)), ORT_INVALID_ARGUMENT);
    // Released whatever the answers were.
    OrtSlot::function<OrtSlot::ReleaseSessionOptions>(api)(options);
    return answers;
}

bool buildInfoReads(const OrtApi& api) {
    constexpr std::string_view prefix = "ORT Build Info";
    const char* info = OrtSlot::function<OrtSlot::GetBuildInfoString>(api)();
    // substr on a shorter string returns the whole string, which then fails the comparison.
    return info != nullptr && std::string_view(info).substr(0, prefix.size()) == prefix;
}

} // namespace

// GetVersionString is checked for null before it is called.
bool ApiPassesProbes(const OrtApiBase& base, const OrtApi& api) noexcept {
    return base.GetVersionString != nullptr && versionIsSupported(base.GetVersionString()) && statusRoundTrips(api) &&
           sessionOptionsCheckArguments(api) && buildInfoReads(api);
}

} // namespace Ort
