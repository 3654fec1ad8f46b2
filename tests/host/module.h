#pragma once

#include "tests/host/host_object.h"

#include "platform/dynamic_library.h"
#include "sdk/vst3/factory.h"

#include <string>
#include <vector>

namespace qvl::test_host {

// What the factory says about one class (the PClassInfo2 fields when the factory has
// them, else those of PClassInfo).
struct ClassRecord {
    Steinberg::TUID cid{};
    Steinberg::int32 cardinality = 0;
    std::string category;
    std::string name;
    Steinberg::uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

// A loaded VST 3 bundle, brought up as a DAW does: dlopen of
// <bundle>/Contents/x86_64-linux/<Name>.so, ModuleEntry, GetPluginFactory. The destructor
// releases the factory, calls ModuleExit and closes the library.
class Module {
public:
    // Throws HostError when the bundle or its .so is missing, the loader refuses it, an
    // entry point is missing, ModuleEntry answers false or there is no factory.
    explicit Module(const std::string& bundlePath);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // <bundle>/Contents/x86_64-linux/<bundle name without .vst3>.so
    static std::string modulePathOf(const std::string& bundlePath);

    const std::string& bundlePath() const noexcept { return bundlePath_; }
    Steinberg::IPluginFactory& factory() const noexcept { return *factory_.get(); }
    Steinberg::PFactoryInfo factoryInfo() const;
    std::vector<ClassRecord> classes() const;
    // The first class of that category; throws HostError if there is none.
    ClassRecord classOfCategory(const std::string& category) const;

    // createInstance(cid, I::iid); throws HostError naming the class when it fails.
    template <class I>
    Ref<I> create(const Steinberg::TUID cid) const {
        return Ref<I>::adopt(static_cast<I*>(createRaw(cid, I::iid)));
    }

    // Releases the host's factory reference now (the destructor does it otherwise) and
    // returns the count the factory reported: 0 when it was freed.
    Steinberg::uint32 releaseFactory() noexcept;

private:
    void pinBundledRuntime() const;
    void* createRaw(const Steinberg::TUID cid, const Steinberg::TUID iid) const;

    std::string bundlePath_;
    platform::DynamicLibrary library_;
    bool (*moduleExit_)() = nullptr;
    Ref<Steinberg::IPluginFactory> factory_;
};

} // namespace qvl::test_host
