#pragma once

#include "sdk/vst3/base.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace qvl::test_host {

// Ids are compared as 16 raw bytes.
inline bool sameId(const Steinberg::TUID a, const Steinberg::TUID b) noexcept {
    return std::memcmp(a, b, sizeof(Steinberg::TUID)) == 0;
}

// The FUnknown part shared by the host's objects: answers FUnknown (through the first
// interface) and each listed interface with the matching sub-object.
template <class First, class... Rest>
class InterfaceSet : public First, public Rest... {
protected:
    ~InterfaceSet() = default;

    void* findInterface(const Steinberg::TUID interfaceId) noexcept {
        if (sameId(interfaceId, Steinberg::FUnknown::iid)) {
            return static_cast<Steinberg::FUnknown*>(static_cast<First*>(this));
        }
        if (sameId(interfaceId, First::iid)) {
            return static_cast<First*>(this);
        }
        void* found = nullptr;
        ((found = found != nullptr ? found : (sameId(interfaceId, Rest::iid) ? static_cast<Rest*>(this) : nullptr)),
         ...);
        return found;
    }

    Steinberg::tresult answer(const Steinberg::TUID interfaceId, void** obj) noexcept {
        if (obj == nullptr) {
            return Steinberg::kInvalidArgument;
        }
        *obj = findInterface(interfaceId);
        if (*obj == nullptr) {
            return Steinberg::kNoInterface;
        }
        static_cast<First*>(this)->addRef();
        return Steinberg::kResultOk;
    }
};

// A heap object shared with the plug-in: starts with one reference (the creator's) and
// deletes itself when the last one is released.
template <class... Interfaces>
class SharedObject : public InterfaceSet<Interfaces...> {
public:
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    Steinberg::tresult queryInterface(const Steinberg::TUID interfaceId, void** obj) override {
        return this->answer(interfaceId, obj);
    }
    Steinberg::uint32 addRef() override { return ++references_; }
    Steinberg::uint32 release() override {
        const Steinberg::uint32 left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    Steinberg::uint32 referenceCount() const noexcept { return references_.load(); }

protected:
    SharedObject() = default;
    virtual ~SharedObject() = default;

private:
    std::atomic<Steinberg::uint32> references_{1};
};

// An object owned by the test (a stack value or a member) that the plug-in may borrow
// during a call. References the plug-in takes are counted, never deleted;
// borrowedReferences() shows any it failed to give back.
template <class... Interfaces>
class OwnedObject : public InterfaceSet<Interfaces...> {
public:
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;

    Steinberg::tresult queryInterface(const Steinberg::TUID interfaceId, void** obj) override {
        return this->answer(interfaceId, obj);
    }
    Steinberg::uint32 addRef() override { return ++references_ + 1; }
    Steinberg::uint32 release() override { return --references_ + 1; }
    int borrowedReferences() const noexcept { return references_.load(); }

protected:
    OwnedObject() = default;
    virtual ~OwnedObject() = default;

private:
    std::atomic<int> references_{0};
};

// Holds one reference to an interface and releases it when done.
template <class I>
class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref& other) : object_(other.object_) {
        if (object_ != nullptr) {
            object_->addRef();
        }
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes over the reference that object already carries (a create or query result).
    static Ref adopt(I* object) noexcept {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own to a borrowed pointer.
    static Ref share(I* object) noexcept {
        if (object != nullptr) {
            object->addRef();
        }
        return adopt(object);
    }

    I* get() const noexcept { return object_; }
    I* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Releases the reference; returns the count the object reported (0 = it was the last).
    Steinberg::uint32 reset() noexcept { return object_ != nullptr ? std::exchange(object_, nullptr)->release() : 0; }

    // queryInterface for Other; empty when the object does not answer it.
    template <class Other>
    Ref<Other> query() const noexcept {
        void* found = nullptr;
        if (object_ == nullptr || object_->queryInterface(Other::iid, &found) != Steinberg::kResultOk) {
            return {};
        }
        return Ref<Other>::adopt(static_cast<Other*>(found));
    }

private:
    I* object_ = nullptr;
};

} // namespace qvl::test_host
