#pragma once

// Processor and controller talk through the host's connection point with messages
// whose payload is an attribute list; the host application creates the messages.

#include "sdk/vst3/parameters.h"

namespace Steinberg::Vst {

class IAttributeList : public FUnknown {
public:
    using AttrID = const char*; // ASCII key

    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // sizeInBytes is the buffer size in bytes, not in characters.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    // The list keeps its own copy of the data.
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Points into the list's own storage.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    static constexpr TUIDValue iid = makeTUID(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

protected:
    ~IAttributeList() = default;
};

class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    // Borrowed: valid while the message lives, not add-ref'd.
    virtual IAttributeList* getAttributes() = 0;

    static constexpr TUIDValue iid = makeTUID(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

protected:
    ~IMessage() = default;
};

// The other side may be a host proxy: talk to it through notify only.
class IConnectionPoint : public FUnknown {
public:
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;

    static constexpr TUIDValue iid = makeTUID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

protected:
    ~IConnectionPoint() = default;
};

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    // For a message pass IMessage's id as both cid and _iid. The result carries one
    // reference for the caller.
    virtual tresult createInstance(TUID cid, TUID _iid, void** obj) = 0;

    static constexpr TUIDValue iid = makeTUID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

protected:
    ~IHostApplication() = default;
};

} // namespace Steinberg::Vst
