#pragma once

#include <string>

namespace qvl::plugin {

// The module's start-up and shut-down, behind ModuleEntry and ModuleExit.
// Hosts may nest the calls: the first entry sets the module up, the exit that
// balances it tears it down. [host main thread]

// Returns true; the first of nested entries locates the bundle.
bool enterModule();

// Returns false when called more often than enterModule.
bool exitModule();

// "<bundle>/Contents/Resources/" of the bundle holding this module, or empty
// outside an enterModule/exitModule span or when the module's file is unknown.
std::string moduleResourcesPath();

// The Resources folder of the bundle whose binary is modulePath
// ("<bundle>/Contents/<architecture>/<name>.so"); empty when modulePath is empty.
std::string resourcesPathOfModule(const std::string& modulePath);

} // namespace qvl::plugin
