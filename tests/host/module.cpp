/*
 * Loads a plug-in bundle as a shared library and keeps it usable while the Module lives. The
 * constructor checks the bundle and module file, opens the library, requires the three entry
 * symbols, runs ModuleEntry, pins a bundled runtime and adopts the factory, throwing HostError
 * with the reason if any step fails. The destructor undoes these steps in reverse order. Class
 * queries and instance creation all go through the held factory.
 */
#include "tests/host/module.h"

#include "tests/host/host_error.h"
#include "tests/host/host_strings.h"

#include <cstring>
#include <filesystem>

namespace qvl::test_host {

using namespace Steinberg;

namespace {

using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();
using GetPluginFactoryFunction = IPluginFactory* (*)();

} // namespace

// For example, "/x/Foo.vst3/" has an empty filename, so its parent "/x/Foo.vst3" is used, giving
// "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string Module::modulePathOf(const std::string& bundlePath) {
    std::filesystem::path bundle(bundlePath);
    if (bundle.filename().empty()) {
        bundle = bundle.parent_path(); // a trailing slash
    }
    return (bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so")).string();
}

Module::Module(const std::string& bundlePath) : bundlePath_(bundlePath) {
    std::error_code error;
    // The error_code overloads stop filesystem failures from throwing their own exceptions; a path
    // that cannot be read simply counts as not a directory or not a file.
    if (!std::filesystem::is_directory(bundlePath, error)) {
        throw HostError("bundle not found: " + bundlePath + " is not a directory");
    }
    const std::string path = modulePathOf(bundlePath);
    if (!std::filesystem::is_regular_file(path, error)) {
        throw HostError("bundle " + bundlePath + " has no module: " + path + " does not exist");
    }
    std::string loaderError;
    library_ = platform::DynamicLibrary::open(path, loaderError);
    if (!library_.isOpen()) {
        throw HostError("cannot load " + path + ": " + loaderError);
    }

    auto entry = reinterpret_cast<ModuleEntryFunction>(library_.symbol("ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitFunction>(library_.symbol("ModuleExit"));
    auto getFactory = reinterpret_cast<GetPluginFactoryFunction>(library_.symbol("GetPluginFactory"));
    std::string missing;
    // All missing symbols are gathered before failing, so a single message names each of them,
    // separated by commas.
    for (const auto& [name, found] : {std::pair<const char*, bool>{"ModuleEntry", entry != nullptr},
                                      {"ModuleExit", exit != nullptr},
                                      {"GetPluginFactory", getFactory != nullptr}}) {
        if (!found) {
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    }
    if (!missing.empty()) {
        throw HostError(path + " is not a VST 3 module: it does not export " + missing);
    }

    if (!entry(library_.nativeHandle())) {
        throw HostError("ModuleEntry of " + path + " returned false");
    }
    // moduleExit_ is set only after ModuleEntry returned true, so ModuleExit is called only for a
    // module that was entered.
    moduleExit_ = exit;
    pinBundledRuntime();
    factory_ = Ref<IPluginFactory>::adopt(getFactory());
    // ModuleExit runs here because a constructor that throws never reaches the destructor.
    // Clearing the pointer records that exit has already been done.
    if (!factory_) {
        moduleExit_();
        moduleExit_ = nullptr;
        throw HostError("GetPluginFactory of " + path + " returned no factory");
    }
}

// ONNX Runtime leaves a little memory behind each time it is unloaded, which the leak
// checker reports at exit. The host keeps a bundled runtime loaded for the whole process,
// as many DAWs effectively do, so that tests can unload and reload the plug-in freely.
void Module::pinBundledRuntime() const {
    const auto runtime = std::filesystem::path(modulePathOf(bundlePath_)).parent_path() / "libonnxruntime.so.1";
    std::error_code error;
    if (std::filesystem::is_regular_file(runtime, error)) {
        platform::pinLibrary(runtime.string());
    }
}

Module::~Module() {
    // The factory is released before ModuleExit and before the library closes, since the factory's
    // code lives in the library.
    factory_.reset();
    if (moduleExit_ != nullptr) {
        moduleExit_();
    }
    library_.close();
}

// Returns the count the factory reported after this release: 0 when this was the last reference,
// and also 0 when no factory was held.
uint32 Module::releaseFactory() noexcept { return factory_.reset(); }

PFactoryInfo Module::factoryInfo() const {
    PFactoryInfo info;
    const tresult result = factory_->getFactoryInfo(&info);
    if (result != kResultOk) {
        throw HostError("getFactoryInfo answered " + resultText(result));
    }
    return info;
}

std::vector<ClassRecord> Module::classes() const {
    // IPluginFactory2 is queried once. When the factory answers it, getClassInfo2 fills the
    // extended fields; otherwise those fields keep their default values.
    auto factory2 = factory_.query<IPluginFactory2>();
    std::vector<ClassRecord> records;
    const int32 count = factory_->countClasses();
    for (int32 index = 0; index < count; ++index) {
        ClassRecord record;
        if (factory2) {
            PClassInfo2 info;
            const tresult result = factory2->getClassInfo2(index, &info);
            if (result != kResultOk) {
                throw HostError("getClassInfo2(" + std::to_string(index) + ") answered " + resultText(result));
            }
            std::memcpy(record.cid, info.cid, sizeof(TUID));
            record.cardinality = info.cardinality;
            record.category = info.category;
            record.name = info.name;
            record.classFlags = info.classFlags;
            record.subCategories = info.subCategories;
            record.vendor = info.vendor;
            record.version = info.version;
            record.sdkVersion = info.sdkVersion;
        } else {
            PClassInfo info;
            const tresult result = factory_->getClassInfo(index, &info);
            if (result != kResultOk) {
                throw HostError("getClassInfo(" + std::to_string(index) + ") answered " + resultText(result));
            }
            std::memcpy(record.cid, info.cid, sizeof(TUID));
            record.cardinality = info.cardinality;
            record.category = info.category;
            record.name = info.name;
        }
        records.push_back(std::move(record));
    }
    return records;
}

ClassRecord Module::classOfCategory(const std::string& category) const {
    // classes() is rebuilt on every call, and the first record with a matching category is
    // returned.
    for (auto& record : classes()) {
        if (record.category == category) {
            return record;
        }
    }
    throw HostError("the factory of " + bundlePath_ + " has no class of category \"" + category + "\"");
}

void* Module::createRaw(const TUID cid, const TUID iid) const {
    void* object = nullptr;
    const tresult result = factory_->createInstance(cid, iid, &object);
    // A failing result and a null object both count as failure. Any object handed back anyway is
    // released before throwing.
    if (result != kResultOk || object == nullptr) {
        if (object != nullptr) {
            static_cast<FUnknown*>(object)->release();
        }
        throw HostError("createInstance of class " + idText(cid) + " for interface " + idText(iid) + " answered " +
                        resultText(result));
    }
    return object;
}

} // namespace qvl::test_host
