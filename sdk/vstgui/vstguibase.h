#pragma once

// The toolkit's base: coordinates, the reference-counted CBaseObject with its
// IReference interface, and SharedPointer, the smart pointer that holds one.

#include <cstdint>
#include <string>
#include <utility>

namespace VSTGUI {

using CCoord = double;
using int32_t = std::int32_t;
using uint32_t = std::uint32_t;
using IdStringPtr = const char*;
using UTF8StringPtr = const char*;
using UTF8String = std::string;

enum CMessageResult { kMessageUnknown = 0, kMessageNotified = 1 };

class IReference {
public:
    virtual ~IReference() = default;
    // Drops one reference; the last one deletes the object.
    virtual void forget() = 0;
    virtual void remember() = 0;
    virtual int32_t getNbReference() const = 0;
};

// Starts with one reference, owned by whoever created it.
class ReferenceCounted : public virtual IReference {
public:
    ReferenceCounted() = default;
    ReferenceCounted(const ReferenceCounted&) = delete;
    ReferenceCounted& operator=(const ReferenceCounted&) = delete;

    void forget() override {
        if (--nbReference == 0)
            delete this;
    }
    void remember() override { ++nbReference; }
    int32_t getNbReference() const override { return nbReference; }

private:
    int32_t nbReference{1};
};

class CBaseObject : public ReferenceCounted {
public:
    // A broadcast from sender; message strings are compared by pointer.
    virtual CMessageResult notify(CBaseObject* sender, IdStringPtr message) {
        (void)sender;
        (void)message;
        return kMessageUnknown;
    }
};

// Holds one reference. Constructing from a raw pointer adds a reference; adopt with
// makeOwned or owned() when the pointer's own first reference is to be taken over.
template <class T>
class SharedPointer {
public:
    SharedPointer() noexcept = default;
    SharedPointer(T* p) noexcept
        : ptr(p) // NOLINT: implicit like the raw pointer it holds
    {
        if (ptr)
            ptr->remember();
    }
    SharedPointer(T* p, bool addReference) noexcept : ptr(p) {
        if (ptr && addReference)
            ptr->remember();
    }
    SharedPointer(const SharedPointer& other) noexcept : SharedPointer(other.ptr) {}
    template <class U>
    SharedPointer(const SharedPointer<U>& other) noexcept : SharedPointer(other.get()) {}
    SharedPointer(SharedPointer&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    ~SharedPointer() { reset(); }

    SharedPointer& operator=(SharedPointer other) noexcept {
        std::swap(ptr, other.ptr);
        return *this;
    }
    void reset() noexcept {
        if (auto* p = std::exchange(ptr, nullptr))
            p->forget();
    }

    T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    T& operator*() const noexcept { return *ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
    template <class U>
    SharedPointer<U> cast() const noexcept {
        return SharedPointer<U>(dynamic_cast<U*>(ptr));
    }

    friend bool operator==(const SharedPointer& a, const SharedPointer& b) noexcept { return a.ptr == b.ptr; }

private:
    T* ptr{nullptr};
};

// Takes over the first reference of a freshly made object.
template <class T>
SharedPointer<T> owned(T* p) noexcept {
    return SharedPointer<T>(p, false);
}

template <class T, class... Args>
SharedPointer<T> makeOwned(Args&&... args) {
    return SharedPointer<T>(new T(std::forward<Args>(args)...), false);
}

} // namespace VSTGUI
