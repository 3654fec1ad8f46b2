#pragma once

#include "tests/host/host_object.h"

#include "sdk/vst3/messages.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qvl::test_host {

// An attribute list holding 64-bit integers, doubles, UTF-16 strings and binary blobs.
// A getter of the wrong kind answers kResultFalse, as does a missing key.
class HostAttributeList final : public SharedObject<Steinberg::Vst::IAttributeList> {
public:
    using Value = std::variant<Steinberg::int64, double, std::u16string, std::vector<std::uint8_t>>;

    static Ref<HostAttributeList> create();

    Steinberg::tresult setInt(AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult getInt(AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult setFloat(AttrID id, double value) override;
    Steinberg::tresult getFloat(AttrID id, double& value) override;
    Steinberg::tresult setString(AttrID id, const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult getString(AttrID id, Steinberg::Vst::TChar* string, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult setBinary(AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult getBinary(AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

    // Test-side view of the stored values.
    const std::map<std::string, Value>& values() const noexcept { return values_; }
    std::optional<Steinberg::int64> intValue(const std::string& id) const;

private:
    HostAttributeList() = default;
    std::map<std::string, Value> values_;
};

// A message with an id and its own attribute list.
class HostMessage final : public SharedObject<Steinberg::Vst::IMessage> {
public:
    static Ref<HostMessage> create(const std::string& id = {});

    Steinberg::FIDString getMessageID() override;
    void setMessageID(Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* getAttributes() override;

    HostAttributeList& attributes() noexcept { return *attributes_.get(); }

private:
    HostMessage();
    std::string id_;
    Ref<HostAttributeList> attributes_;
};

} // namespace qvl::test_host
