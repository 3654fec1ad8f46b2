/*
 * Stores attribute values in one map keyed by id text, each entry a variant whose alternative
 * records which setter wrote it, so setting another kind under the same key replaces the old
 * value. Getters go through lookUp, which gives null for a null id, a missing key or a different
 * alternative, and they turn that null into kResultFalse. HostMessage pairs an id string with an
 * attribute list it creates in its constructor and holds a reference to while it lives.
 */
#include "tests/host/host_message.h"

#include <algorithm>

namespace qvl::test_host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The lookup checks the type: std::get_if yields null unless the stored alternative is exactly T,
// so an int64 entry is never read as a double.
template <class T>
const T* lookUp(const std::map<std::string, HostAttributeList::Value>& values, const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    const auto found = values.find(id);
    return found == values.end() ? nullptr : std::get_if<T>(&found->second);
}

} // namespace

Ref<HostAttributeList> HostAttributeList::create() { return Ref<HostAttributeList>::adopt(new HostAttributeList); }

tresult HostAttributeList::setInt(AttrID id, int64 value) {
    if (id == nullptr) {
        return kInvalidArgument;
    }
    values_[id] = value;
    return kResultOk;
}

tresult HostAttributeList::getInt(AttrID id, int64& value) {
    const auto* stored = lookUp<int64>(values_, id);
    if (stored == nullptr) {
        return kResultFalse;
    }
    value = *stored;
    return kResultOk;
}

tresult HostAttributeList::setFloat(AttrID id, double value) {
    if (id == nullptr) {
        return kInvalidArgument;
    }
    values_[id] = value;
    return kResultOk;
}

tresult HostAttributeList::getFloat(AttrID id, double& value) {
    const auto* stored = lookUp<double>(values_, id);
    if (stored == nullptr) {
        return kResultFalse;
    }
    value = *stored;
    return kResultOk;
}

tresult HostAttributeList::setString(AttrID id, const TChar* string) {
    if (id == nullptr || string == nullptr) {
        return kInvalidArgument;
    }
    values_[id] = std::u16string(string);
    return kResultOk;
}

tresult HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
    const auto* stored = lookUp<std::u16string>(values_, id);
    if (stored == nullptr) {
        return kResultFalse;
    }
    // Capacity is counted in code units, not bytes. A 4-element TChar buffer passes 8 bytes, which
    // gives 4 units, so at most 3 characters plus the terminator are written. An odd byte count
    // rounds down.
    const uint32 capacity = sizeInBytes / sizeof(TChar);
    if (string == nullptr || capacity == 0) {
        return kInvalidArgument;
    }
    // Cut to the buffer, always terminated.
    const std::size_t count = std::min<std::size_t>(stored->size(), capacity - 1);
    std::copy_n(stored->begin(), count, string);
    string[count] = 0;
    return kResultOk;
}

tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    if (id == nullptr || (data == nullptr && sizeInBytes > 0)) {
        return kInvalidArgument;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    values_[id] = std::vector<std::uint8_t>(bytes, bytes + sizeInBytes);
    return kResultOk;
}

tresult HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    const auto* stored = lookUp<std::vector<std::uint8_t>>(values_, id);
    if (stored == nullptr) {
        return kResultFalse;
    }
    // The pointer refers into the stored vector, so it stays valid only until the key is set again
    // or the list is destroyed.
    data = stored->data();
    sizeInBytes = static_cast<uint32>(stored->size());
    return kResultOk;
}

std::optional<int64> HostAttributeList::intValue(const std::string& id) const {
    const auto* stored = lookUp<int64>(values_, id.c_str());
    return stored != nullptr ? std::optional<int64>(*stored) : std::nullopt;
}

HostMessage::HostMessage() : attributes_(HostAttributeList::create()) {}

Ref<HostMessage> HostMessage::create(const std::string& id) {
    auto message = Ref<HostMessage>::adopt(new HostMessage);
    message->id_ = id;
    return message;
}

FIDString HostMessage::getMessageID() { return id_.c_str(); }

// A null id is stored as an empty string, so getMessageID still returns a valid C string.
void HostMessage::setMessageID(FIDString id) { id_ = id != nullptr ? id : ""; }

IAttributeList* HostMessage::getAttributes() { return attributes_.get(); }

} // namespace qvl::test_host
