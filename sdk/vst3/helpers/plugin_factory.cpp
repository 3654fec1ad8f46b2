/*
 * Keeps the module's list of creatable classes and answers the host's factory queries from it.
 * Each registerClass overload stores a ClassEntry that holds an 8-bit record and a UTF-16 record.
 * Id lookups and getClassInfoUnicode read the UTF-16 record, which is filled for every entry,
 * while getClassInfo and getClassInfo2 refuse entries registered from UTF-16 alone. createInstance
 * searches the list in registration order, calls the stored create function and hands back the
 * requested interface. gPluginFactory names the live factory, and that factory's destructor clears
 * it.
 */
#include "sdk/vst3/helpers/plugin_factory.h"

#include <new>

namespace Steinberg {

CPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

CPluginFactory::~CPluginFactory() {
    // Clears the global only when it points at this factory, so destroying another factory leaves
    // the live one named.
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
}

tresult CPluginFactory::queryInterface(const TUID _iid, void** obj) {
    // A null argument or an id other than the three factory interfaces falls through to FObject's
    // answer.
    if (obj && _iid && queryInterfaces<IPluginFactory, IPluginFactory2, IPluginFactory3>(this, _iid, obj))
        return kResultOk;
    return FObject::queryInterface(_iid, obj);
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction createFunction, void* context) {
    if (!info || !createFunction)
        return false;
    // Widens the record to PClassInfo2 with zero class flags and null extended texts, then stores
    // it through the PClassInfo2 overload.
    PClassInfo2 extended(info->cid, info->cardinality, info->category, info->name, 0, nullptr, nullptr, nullptr,
                         nullptr);
    return registerClass(&extended, createFunction, context);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction createFunction, void* context) {
    if (!info || !createFunction)
        return false;
    // info16 starts empty and fromAscii fills it from the 8-bit record, so id lookups, which read
    // info16.cid, also find classes registered this way.
    ClassEntry entry{*info, {}, createFunction, context, false};
    entry.info16.fromAscii(*info);
    classes.push_back(entry);
    return true;
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateFunction createFunction, void* context) {
    if (!info || !createFunction)
        return false;
    // Only info16 is set, and isUnicode makes both 8-bit queries refuse this entry.
    classes.push_back(ClassEntry{{}, *info, createFunction, context, true});
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const {
    for (const ClassEntry& entry : classes)
        if (FUnknownPrivate::iidEqual(cid, entry.info16.cid))
            return true;
    return false;
}

void CPluginFactory::removeAllClasses() { classes.clear(); }

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info)
        return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 CPluginFactory::countClasses() { return static_cast<int32>(classes.size()); }

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const ClassEntry& entry = classes[static_cast<std::size_t>(index)];
    // An entry registered from UTF-16 has no 8-bit record, so the output is reset to its default
    // and kResultFalse points the host to getClassInfoUnicode.
    if (entry.isUnicode) {
        *info = PClassInfo();
        return kResultFalse;
    }
    const PClassInfo2& full = entry.info8;
    *info = PClassInfo(full.cid, full.cardinality, full.category, full.name);
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const ClassEntry& entry = classes[static_cast<std::size_t>(index)];
    if (entry.isUnicode) {
        *info = PClassInfo2();
        return kResultFalse;
    }
    *info = entry.info8;
    return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info || index < 0 || index >= countClasses())
        return kInvalidArgument;
    *info = classes[static_cast<std::size_t>(index)].info16;
    return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !_iid)
        return kInvalidArgument;
    // With duplicate ids, only the first registered entry is tried.
    for (const ClassEntry& entry : classes) {
        if (!FUnknownPrivate::iidEqual(entry.info16.cid, cid))
            continue;
        FUnknown* instance = nullptr;
        // Exceptions are turned into result codes here, so none reaches the host.
        try {
            instance = entry.createFunction(entry.context);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kInternalError;
        }
        // A create function that returns null ends the search with kNoInterface.
        if (!instance)
            break;
        const tresult result = instance->queryInterface(_iid, obj);
        // Releases the reference the create function returned; a successful queryInterface has
        // added the reference now in *obj.
        instance->release();
        if (result == kResultOk)
            return kResultOk;
        *obj = nullptr;
        // Stops at the first matching id even when that object lacks _iid.
        break;
    }
    return kNoInterface;
}

tresult CPluginFactory::setHostContext(FUnknown* context) {
    // Replaces any earlier context, and it answers kResultTrue even for a null context.
    hostContext = context;
    return kResultTrue;
}

} // namespace Steinberg
