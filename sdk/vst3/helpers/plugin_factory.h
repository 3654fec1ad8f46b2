#pragma once

// The module's class factory: a list of registered classes, each with the
// function that creates its objects.

#include <vector>

#include "sdk/vst3/factory.h"
#include "sdk/vst3/helpers/fobject.h"

namespace Steinberg {

class CPluginFactory : public FObject, public IPluginFactory3 {
public:
    // Makes an object carrying one reference for the caller; context is the one
    // given at registration.
    using CreateFunction = FUnknown* (*)(void* context);

    explicit CPluginFactory(const PFactoryInfo& info);
    ~CPluginFactory() override;

    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    // Each refuses (false) a null record or function. A PClassInfo record gets
    // empty extended fields; a PClassInfoW record is not offered by getClassInfo
    // and getClassInfo2.
    bool registerClass(const PClassInfo* info, CreateFunction createFunction, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, CreateFunction createFunction, void* context = nullptr);
    bool registerClass(const PClassInfoW* info, CreateFunction createFunction, void* context = nullptr);
    bool isClassRegistered(const FUID& cid) const;
    void removeAllClasses();

    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    // kInvalidArgument for a null record or an index outside the class list.
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    // Finds the class, creates the object, asks it for _iid and drops the creation
    // reference: *obj then holds the only reference. An unknown class or missing
    // interface gives kNoInterface and *obj = nullptr; a create function that
    // throws gives kOutOfMemory (out of memory) or kInternalError.
    tresult createInstance(FIDString cid, FIDString _iid, void** obj) override;
    // Keeps the context (on Linux it may offer the host's IRunLoop).
    tresult setHostContext(FUnknown* context) override;

    FUnknown* getHostContext() const noexcept { return hostContext; }

private:
    struct ClassEntry {
        PClassInfo2 info8;
        PClassInfoW info16;
        CreateFunction createFunction;
        void* context;
        bool isUnicode;
    };

    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
    IPtr<FUnknown> hostContext;
};

// The module's factory while one exists; cleared when that factory is destroyed.
extern CPluginFactory* gPluginFactory;

} // namespace Steinberg
