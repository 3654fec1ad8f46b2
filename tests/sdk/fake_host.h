/*
 * Gives tests host-side objects that record what the code under test calls.
 * FakeHostApplication::createInstance builds only FakeMessage objects. Each FakeMessage owns a
 * FakeAttributeList, which keeps ints and UTF-16 strings in public maps.
 * RecordingConnectionPoint::notify reads the message id and its "Text" attribute into vectors that
 * tests inspect. RecordingComponentHandler turns every call into a text line. Every class forwards
 * addRef and release to FObject and checks its own interface before falling back to
 * FObject::queryInterface.
 */
#pragma once

// Small host-side objects for testing the helper classes: a host application that
// creates messages, a connection point and a component handler that record calls.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sdk/vst3/controller.h"
#include "sdk/vst3/helpers/fobject.h"
#include "sdk/vst3/messages.h"

namespace qvl::sdk_test {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Only integer and string attributes are stored. The float and binary accessors report
// kNotImplemented, so code that needs them fails visibly.
class FakeAttributeList : public FObject, public IAttributeList {
public:
    tresult queryInterface(const TUID _iid, void** obj) override {
        if (queryInterfaces<IAttributeList>(this, _iid, obj))
            return kResultOk;
        return FObject::queryInterface(_iid, obj);
    }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    // Setting the same id again overwrites the earlier value, because the map holds one value per
    // key.
    tresult setInt(AttrID id, int64 value) override {
        ints[id] = value;
        return kResultOk;
    }
    // For an id that was never set, value is left as the caller passed it and kResultFalse is
    // returned.
    tresult getInt(AttrID id, int64& value) override {
        const auto found = ints.find(id);
        if (found == ints.end())
            return kResultFalse;
        value = found->second;
        return kResultOk;
    }
    tresult setFloat(AttrID, double) override { return kNotImplemented; }
    tresult getFloat(AttrID, double&) override { return kNotImplemented; }
    tresult setString(AttrID id, const TChar* string) override {
        strings[id] = string;
        return kResultOk;
    }
    // sizeInBytes counts bytes, not characters, so capacity is divided by sizeof(TChar). One slot
    // is kept for the terminator. For example, 8 bytes of 2-byte TChar give capacity 4, so at most
    // 3 characters are copied and then 0 is written. A buffer smaller than one TChar is refused
    // without any write.
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
        const auto found = strings.find(id);
        if (found == strings.end() || sizeInBytes < sizeof(TChar))
            return kResultFalse;
        const std::size_t capacity = sizeInBytes / sizeof(TChar);
        const std::size_t count = std::min(found->second.size(), capacity - 1);
        found->second.copy(string, count);
        string[count] = 0;
        return kResultOk;
    }
    tresult setBinary(AttrID, const void*, uint32) override { return kNotImplemented; }
    tresult getBinary(AttrID, const void*&, uint32&) override { return kNotImplemented; }

    // Public so tests can seed or check attributes directly, without going through the interface.
    std::map<std::string, int64> ints;
    std::map<std::string, std::u16string> strings;
};

class FakeMessage : public FObject, public IMessage {
public:
    tresult queryInterface(const TUID _iid, void** obj) override {
        if (queryInterfaces<IMessage>(this, _iid, obj))
            return kResultOk;
        return FObject::queryInterface(_iid, obj);
    }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    // An empty id is reported as nullptr, so a message whose id was never set looks unset to
    // callers.
    FIDString getMessageID() override { return id.empty() ? nullptr : id.c_str(); }
    // A null id is stored as the empty string, which getMessageID then reports as nullptr again.
    void setMessageID(FIDString newId) override { id = newId ? newId : ""; }
    IAttributeList* getAttributes() override { return attributes; }

    std::string id;
    // owned() adopts the list's initial reference, so the message holds exactly one reference to
    // it and releases it when the message is destroyed.
    IPtr<FakeAttributeList> attributes = owned(new FakeAttributeList);
};

class FakeHostApplication : public FObject, public IHostApplication {
public:
    tresult queryInterface(const TUID _iid, void** obj) override {
        if (queryInterfaces<IHostApplication>(this, _iid, obj))
            return kResultOk;
        return FObject::queryInterface(_iid, obj);
    }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    tresult getName(String128 name) override {
        name[0] = 0;
        return kResultOk;
    }
    // Only an IMessage requested under IMessage's id for both class and interface succeeds. Any
    // other pair clears obj and gives kNoInterface. The new message starts with its creator's
    // single reference, which passes to the caller to release.
    tresult createInstance(TUID cid, TUID _iid, void** obj) override {
        *obj = nullptr;
        if (!FUnknownPrivate::iidEqual(cid, IMessage::iid) || !FUnknownPrivate::iidEqual(_iid, IMessage::iid))
            return kNoInterface;
        *obj = static_cast<IMessage*>(new FakeMessage);
        return kResultOk;
    }
};

class RecordingConnectionPoint : public FObject, public IConnectionPoint {
public:
    tresult queryInterface(const TUID _iid, void** obj) override {
        if (queryInterfaces<IConnectionPoint>(this, _iid, obj))
            return kResultOk;
        return FObject::queryInterface(_iid, obj);
    }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    tresult connect(IConnectionPoint*) override { return kResultOk; }
    // The peer is stored as a raw pointer with no addRef, so tests may only compare it, not use it
    // after the peer is gone.
    tresult disconnect(IConnectionPoint* other) override {
        disconnected.push_back(other);
        return kResultOk;
    }
    // A null id is recorded as "". sizeof(text) is 256 TChars in bytes, so getString keeps at most
    // 255 characters. The method returns answer, so a test can make the peer reject messages.
    tresult notify(IMessage* message) override {
        const FIDString id = message->getMessageID();
        notified.push_back(id ? id : "");
        TChar text[256] = {};
        if (message->getAttributes()->getString("Text", text, sizeof(text)) == kResultOk)
            texts.push_back(text);
        return answer;
    }

    tresult answer = kResultOk;
    std::vector<std::string> notified;
    std::vector<std::u16string> texts;
    std::vector<IConnectionPoint*> disconnected;
};

// Answers IComponentHandler2 only when offersHandler2 is set.
class RecordingComponentHandler : public FObject, public IComponentHandler, public IComponentHandler2 {
public:
    explicit RecordingComponentHandler(bool offersHandler2) : withHandler2(offersHandler2) {}

    // IComponentHandler2 is answered only when withHandler2 is set. Otherwise that query falls
    // through to FObject, which lets tests cover hosts without it.
    tresult queryInterface(const TUID _iid, void** obj) override {
        if (queryInterfaces<IComponentHandler>(this, _iid, obj))
            return kResultOk;
        if (withHandler2 && queryInterfaces<IComponentHandler2>(this, _iid, obj))
            return kResultOk;
        return FObject::queryInterface(_iid, obj);
    }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    tresult beginEdit(ParamID id) override { return record("begin " + std::to_string(id)); }
    // std::to_string prints six decimals, so performEdit(7, 0.5) is recorded as "perform 7
    // 0.500000".
    tresult performEdit(ParamID id, ParamValue value) override {
        return record("perform " + std::to_string(id) + " " + std::to_string(value));
    }
    tresult endEdit(ParamID id) override { return record("end " + std::to_string(id)); }
    tresult restartComponent(int32 flags) override { return record("restart " + std::to_string(flags)); }
    tresult setDirty(TBool state) override { return record("dirty " + std::to_string(state)); }
    tresult requestOpenEditor(FIDString name) override { return record(std::string("open ") + name); }
    tresult startGroupEdit() override { return record("start group"); }
    tresult finishGroupEdit() override { return record("finish group"); }

    std::vector<std::string> calls;

private:
    // Every recorded call succeeds, so the code under test never sees a host error from this
    // handler.
    tresult record(std::string call) {
        calls.push_back(std::move(call));
        return kResultOk;
    }

    bool withHandler2;
};

} // namespace qvl::sdk_test
