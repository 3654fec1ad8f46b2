#pragma once

// Calls slot `slot` of an interface's vtable directly, with the object pointer
// first, as a host built from other declarations of the interface would.

namespace qvl::sdk_test {

template <class R, class... Args>
R callSlot(void* iface, int slot, Args... args)
{
    using Function = R (*)(void*, Args...);
    void** vtable = *static_cast<void***>(iface);
    return reinterpret_cast<Function>(vtable[slot])(iface, args...);
}

} // namespace qvl::sdk_test
