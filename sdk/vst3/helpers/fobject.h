#pragma once

// The base of our reference-counted objects, a helper to answer queryInterface,
// and FUID, a class or interface id as four 32-bit words.

#include <atomic>

#include "sdk/vst3/base.h"

namespace Steinberg {

// A reference-counted object; it starts with one reference, owned by its creator,
// and deletes itself when release() drops the count to 0. The count is atomic
// because hosts add and drop references from more than one thread.
//
// A derived class that adds interfaces redeclares queryInterface, addRef and
// release (each interface base needs its own final overrider): addRef and release
// forward to FObject, queryInterface answers its own interfaces with
// queryInterfaces<...> and hands everything else to its base class.
class FObject : public FUnknown {
public:
    FObject() noexcept = default;
    FObject(const FObject&) = delete;
    FObject& operator=(const FObject&) = delete;
    virtual ~FObject() = default;

    // Answers FUnknown only; the pointer handed out is the same every time.
    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    uint32 getRefCount() const noexcept { return refCount.load(std::memory_order_relaxed); }
    FUnknown* unknownCast() noexcept { return this; }

private:
    std::atomic<uint32> refCount{1};
};

// If iid names one of Interfaces, stores self seen as that interface (the matching
// sub-object, not the raw object address), adds a reference and answers true.
// Otherwise leaves *obj alone and answers false.
template <class... Interfaces, class Self>
bool queryInterfaces(Self* self, const TUID iid, void** obj) noexcept {
    const auto answer = [&](auto* face) {
        *obj = face;
        face->addRef();
        return true;
    };
    return ((FUnknownPrivate::iidEqual(iid, Interfaces::iid) && answer(static_cast<Interfaces*>(self))) || ...);
}

// A 16-byte id built from four 32-bit words; all zeros means "no id".
class FUID {
public:
    constexpr FUID() noexcept : data{} {}
    constexpr FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept : data{} {
        const TUIDValue id = makeTUID(l1, l2, l3, l4);
        for (int i = 0; i < 16; ++i)
            data[i] = id.bytes[i];
    }

    // Copies 16 bytes; a null uid gives the invalid id.
    static FUID fromTUID(const TUID uid) noexcept;
    void toTUID(TUID result) const noexcept;
    const TUID& toTUID() const noexcept { return data; }
    operator const char8*() const noexcept { return data; }

    bool isValid() const noexcept;
    uint32 getLong1() const noexcept { return word(0); }
    uint32 getLong2() const noexcept { return word(1); }
    uint32 getLong3() const noexcept { return word(2); }
    uint32 getLong4() const noexcept { return word(3); }

    // 32 upper-case hex digits, the same text on every platform; string must hold
    // 33 characters.
    void toString(char8* string) const noexcept;
    // The registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; string must hold 39.
    void toRegistryString(char8* string) const noexcept;
    // Reads the 32-digit form (either case); false and unchanged on anything else.
    bool fromString(const char8* string) noexcept;

    friend bool operator==(const FUID& a, const FUID& b) noexcept { return FUnknownPrivate::iidEqual(a.data, b.data); }
    friend bool operator!=(const FUID& a, const FUID& b) noexcept { return !(a == b); }

private:
    uint32 word(int index) const noexcept;

    TUID data;
};

} // namespace Steinberg
