#pragma once

// Raw vtable access for checking slot orders: callSlot calls slot `slot` of an
// interface directly, with the object pointer first, as a host built from other
// declarations of the interface would; Probe implements an interface so that
// each method records its own slot number.

#include "sdk/vst3/base.h"

namespace qvl::sdk_test {

template <class R, class... Args>
R callSlot(void* iface, int slot, Args... args) {
    using Function = R (*)(void*, Args...);
    void** vtable = *static_cast<void***>(iface);
    return reinterpret_cast<Function>(vtable[slot])(iface, args...);
}

// Implements I's FUnknown slots; derived probes implement the rest with record(k).
template <class I>
class Probe : public I {
public:
    virtual ~Probe() = default;
    int hit = -1;

    Steinberg::tresult queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return record(0);
    }
    Steinberg::uint32 addRef() override { return static_cast<Steinberg::uint32>(record(1)); }
    Steinberg::uint32 release() override { return static_cast<Steinberg::uint32>(record(2)); }

protected:
    Steinberg::tresult record(int slot) {
        hit = slot;
        return slot;
    }
};

} // namespace qvl::sdk_test
