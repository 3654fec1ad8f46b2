/*
 * Implements the host context: getName copies the fixed name into the caller's UTF-16 buffer, and
 * createInstance builds a fresh message or attribute list and returns it through queryInterface,
 * counting each message it creates.
 */
#include "tests/host/host_application.h"

#include "tests/host/host_message.h"
#include "tests/host/host_strings.h"

namespace qvl::test_host {

using namespace Steinberg;
using namespace Steinberg::Vst;

Ref<HostApplication> HostApplication::create() { return Ref<HostApplication>::adopt(new HostApplication); }

tresult HostApplication::getName(String128 name) {
    if (name == nullptr) {
        return kInvalidArgument;
    }
    copyToString128(toUtf16(kName), name);
    return kResultOk;
}

// *obj is cleared before the id checks, so every later failure, kNoInterface included, leaves the
// caller holding a null pointer.
tresult HostApplication::createInstance(TUID cid, TUID interfaceId, void** obj) {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    *obj = nullptr;
    if (cid == nullptr || interfaceId == nullptr) {
        return kInvalidArgument;
    }
    // The new object is queried for the wanted interface, so FUnknown works too.
    if (sameId(cid, IMessage::iid)) {
        ++messagesCreated_;
        return HostMessage::create()->queryInterface(interfaceId, obj);
    }
    if (sameId(cid, IAttributeList::iid)) {
        return HostAttributeList::create()->queryInterface(interfaceId, obj);
    }
    return kNoInterface;
}

} // namespace qvl::test_host
