/*
 * Pins the module holding a local static: dladdr1 yields its link map, and dlopen with RTLD_NOLOAD
 * adds a reference without loading anything.
 */
#include "platform/linux/module_hold.h"

#include <dlfcn.h>
#include <link.h>

namespace qvl::platform {

ModuleHold holdThisModule() noexcept {
    static const int anchor = 0;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
        return {};
    // An empty name is the main program itself, so no hold is needed.
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return {false, nullptr};
    return {true, dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD)};
}

} // namespace qvl::platform
