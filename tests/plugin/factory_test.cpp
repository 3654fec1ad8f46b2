// The module's entry points and class factory, seen through a loaded bundle as hosts see them.

#include "tests/host/test_host.h"

#include "platform/dynamic_library.h"
#include "plugin/module_resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qvl::test_host;
using Steinberg::IPluginFactory;
using Steinberg::makeTUID;

// These are the class ids the factory must report; tests compare them with sameId and print the
// actual id with idText on a mismatch.
const Steinberg::TUIDValue kProcessorCid = makeTUID(0x5D77C0B1, 0xE116457B, 0xA6B89429, 0x31F13E71);
const Steinberg::TUIDValue kControllerCid = makeTUID(0x099F1D52, 0x70D24C6D, 0xB43A2BC7, 0x9801D032);

// The entry points of the already loaded module, looked up through a second handle.
struct EntryPoints {
    // Opens the module's file a second time by path. Because Module has already loaded it, the
    // symbols resolve into the same loaded image, and the pointer comparison in
    // RepeatedRequestsShareOneFactory relies on this.
    EntryPoints() {
        std::string error;
        library = qvl::platform::DynamicLibrary::open(Module::modulePathOf(QVL_BUNDLE_PATH), error);
        // If opening fails, the error text is printed but construction goes on, leaving the
        // function pointers null; each test asserts they are non-null before calling them.
        EXPECT_TRUE(library.isOpen()) << error;
        // symbol returns an untyped address, which is cast to the signature of each exported
        // function.
        getFactory = reinterpret_cast<IPluginFactory* (*)()>(library.symbol("GetPluginFactory"));
        moduleEntry = reinterpret_cast<bool (*)(void*)>(library.symbol("ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()>(library.symbol("ModuleExit"));
    }
    qvl::platform::DynamicLibrary library;
    IPluginFactory* (*getFactory)() = nullptr;
    bool (*moduleEntry)(void*) = nullptr;
    bool (*moduleExit)() = nullptr;
};

TEST(Factory, DescribesTheVendor) {
    Module module(QVL_BUNDLE_PATH);
    const Steinberg::PFactoryInfo info = module.factoryInfo();
    EXPECT_STREQ(info.vendor, "Vantrel");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, Steinberg::PFactoryInfo::kUnicode);
}

TEST(Factory, ListsProcessorThenController) {
    Module module(QVL_BUNDLE_PATH);
    const std::vector<ClassRecord> classes = module.classes();
    // Order matters: index 0 must be the processor and index 1 the controller.
    ASSERT_EQ(classes.size(), 2u);

    const ClassRecord& processor = classes[0];
    EXPECT_TRUE(sameId(processor.cid, kProcessorCid)) << idText(processor.cid);
    // 0x7FFFFFFF is the many-instances cardinality, so a host may create any number of instances
    // of either class.
    EXPECT_EQ(processor.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(processor.category, "Audio Module Class");
    EXPECT_EQ(processor.name, "QUORVEL");
    EXPECT_EQ(processor.classFlags, 0u);
    EXPECT_EQ(processor.subCategories, "Fx|Analyzer");
    EXPECT_EQ(processor.vendor, "");
    EXPECT_EQ(processor.version, "1.0.0");
    EXPECT_EQ(processor.sdkVersion, "VST 3.8.1");

    const ClassRecord& controller = classes[1];
    EXPECT_TRUE(sameId(controller.cid, kControllerCid)) << idText(controller.cid);
    EXPECT_EQ(controller.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(controller.category, "Component Controller Class");
    EXPECT_EQ(controller.name, "QUORVEL Controller");
    EXPECT_EQ(controller.classFlags, 0u);
    EXPECT_EQ(controller.subCategories, "");
    EXPECT_EQ(controller.vendor, "");
    EXPECT_EQ(controller.version, "1.0.0");
    EXPECT_EQ(controller.sdkVersion, "VST 3.8.1");
}

TEST(Factory, GivesTheSameRecordsInUnicode) {
    Module module(QVL_BUNDLE_PATH);
    // Shares the module's factory into a Ref and queries IPluginFactory3, which provides the
    // wide-character class info.
    Ref<Steinberg::IPluginFactory3> factory =
        Ref<IPluginFactory>::share(&module.factory()).query<Steinberg::IPluginFactory3>();
    ASSERT_TRUE(factory);
    Steinberg::PClassInfoW info;
    // Index 1 is the controller, matching the order checked in ListsProcessorThenController.
    ASSERT_EQ(factory->getClassInfoUnicode(1, &info), Steinberg::kResultOk);
    EXPECT_TRUE(sameId(info.cid, kControllerCid));
    EXPECT_EQ(toUtf8(info.name), "QUORVEL Controller");
    EXPECT_EQ(toUtf8(info.version), "1.0.0");
    EXPECT_EQ(toUtf8(info.sdkVersion), "VST 3.8.1");
}

TEST(Factory, RepeatedRequestsShareOneFactory) {
    Module module(QVL_BUNDLE_PATH);
    EntryPoints entry;
    ASSERT_NE(entry.getFactory, nullptr);

    // Each GetPluginFactory call hands out another reference to the one factory; releasing it
    // leaves a count of 1, which is the module's own reference.
    IPluginFactory* again = entry.getFactory();
    EXPECT_EQ(again, &module.factory());
    EXPECT_EQ(again->release(), 1u); // only the module's reference is left
}

TEST(Factory, IsRebuiltAfterTheLastRelease) {
    Module module(QVL_BUNDLE_PATH);
    EntryPoints entry;
    ASSERT_NE(entry.getFactory, nullptr);
    // Releasing the module's reference drops the count to 0, so the next GetPluginFactory call
    // must build a new factory with the same two classes in the same order.
    ASSERT_EQ(module.releaseFactory(), 0u);

    IPluginFactory* fresh = entry.getFactory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->countClasses(), 2);
    Steinberg::PClassInfo info;
    ASSERT_EQ(fresh->getClassInfo(0, &info), Steinberg::kResultOk);
    EXPECT_TRUE(sameId(info.cid, kProcessorCid));
    ASSERT_EQ(fresh->getClassInfo(1, &info), Steinberg::kResultOk);
    EXPECT_TRUE(sameId(info.cid, kControllerCid));
    // A count of 0 after release shows that this call's reference was the only one.
    EXPECT_EQ(fresh->release(), 0u);
}

TEST(Factory, CreatesTheProcessorThroughEitherInterface) {
    Module module(QVL_BUNDLE_PATH);
    Ref<HostApplication> host = HostApplication::create();

    // Asking for the processor's class id through either interface id creates an object that
    // answers both queries.
    Ref<Steinberg::Vst::IComponent> component = module.create<Steinberg::Vst::IComponent>(kProcessorCid);
    ASSERT_TRUE(component);
    EXPECT_TRUE(component.query<Steinberg::Vst::IAudioProcessor>());
    EXPECT_FALSE(component.query<Steinberg::Vst::IEditController>());
    // The component is initialized with the test host before its controller class id is requested.
    ASSERT_EQ(component->initialize(host.get()), Steinberg::kResultOk);
    Steinberg::TUID controllerClass{};
    ASSERT_EQ(component->getControllerClassId(controllerClass), Steinberg::kResultOk);
    EXPECT_TRUE(sameId(controllerClass, kControllerCid));
    EXPECT_EQ(component->terminate(), Steinberg::kResultOk);

    Ref<Steinberg::Vst::IAudioProcessor> processor = module.create<Steinberg::Vst::IAudioProcessor>(kProcessorCid);
    ASSERT_TRUE(processor);
    EXPECT_TRUE(processor.query<Steinberg::Vst::IComponent>());
}

TEST(Factory, CreatesTheController) {
    Module module(QVL_BUNDLE_PATH);
    Ref<HostApplication> host = HostApplication::create();

    Ref<Steinberg::Vst::IEditController> controller = module.create<Steinberg::Vst::IEditController>(kControllerCid);
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller.query<Steinberg::Vst::IConnectionPoint>());
    EXPECT_TRUE(controller.query<Steinberg::Vst::IUnitInfo>());
    ASSERT_EQ(controller->initialize(host.get()), Steinberg::kResultOk);
    EXPECT_EQ(controller->getParameterCount(), 88);
    EXPECT_EQ(controller->terminate(), Steinberg::kResultOk);
}

TEST(Factory, RefusesAnUnknownClass) {
    Module module(QVL_BUNDLE_PATH);
    // This id differs from kProcessorCid only in its last word, so a lookup that compared only
    // part of the id would wrongly accept it.
    const Steinberg::TUIDValue unknown = makeTUID(0x5D77C0B1, 0xE116457B, 0xA6B89429, 0x31F13E72);
    // object starts out non-null so the test can see that createInstance clears it when it fails.
    void* object = &module;
    EXPECT_NE(module.factory().createInstance(unknown, Steinberg::Vst::IComponent::iid, &object), Steinberg::kResultOk);
    EXPECT_EQ(object, nullptr);
}

TEST(Module, EntryAndExitNest) {
    Module module(QVL_BUNDLE_PATH); // holds one entry
    EntryPoints entry;
    ASSERT_NE(entry.moduleEntry, nullptr);
    ASSERT_NE(entry.moduleExit, nullptr);
    // An extra entry and exit through the exported functions succeed while Module holds its own
    // entry, so entries are counted and nest.
    EXPECT_TRUE(entry.moduleEntry(nullptr));
    EXPECT_TRUE(entry.moduleExit());
    // The module's own exit still balances its entry when it closes.
}

TEST(ModuleResources, ExitMustBalanceEntry) {
    using namespace qvl::plugin;
    // Exiting with no matching entry fails.
    EXPECT_FALSE(exitModule());
    EXPECT_TRUE(enterModule());
    EXPECT_TRUE(enterModule());
    // The resources path is set while the module is entered. It survives the first exit and
    // becomes empty only when the second exit balances the second entry.
    const std::string resources = moduleResourcesPath();
    EXPECT_TRUE(resources.ends_with("/Resources/")) << resources;
    EXPECT_TRUE(exitModule());
    EXPECT_EQ(moduleResourcesPath(), resources);
    EXPECT_TRUE(exitModule());
    EXPECT_EQ(moduleResourcesPath(), "");
    EXPECT_FALSE(exitModule());
}

TEST(ModuleResources, LieInTheBundleBesideTheBinaryFolder) {
    using qvl::plugin::resourcesPathOfModule;
    // The Resources folder is found one level above the folder that holds the binary, and an empty
    // path gives an empty result.
    EXPECT_EQ(resourcesPathOfModule("/home/u/.vst3/Quorvel.vst3/Contents/x86_64-linux/Quorvel.so"),
              "/home/u/.vst3/Quorvel.vst3/Contents/Resources/");
    EXPECT_EQ(resourcesPathOfModule(""), "");
}

} // namespace
