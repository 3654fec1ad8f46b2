#pragma once

// Core VST 3 types for Linux x86_64: scalar types, result codes, interface ids,
// FUnknown with its smart pointers, IPluginBase and the byte streams.
//
// Interfaces are classes of pure virtual methods only, single inheritance back to
// FUnknown, no data members and no virtual destructor (that would shift the vtable
// slots hosts call). Their destructors are protected: an interface pointer never
// deletes; release() does.

#include <cstdint>
#include <cstring>
#include <utility>

namespace Steinberg {

using int8 = char;
using uint8 = std::uint8_t;
using uchar = unsigned char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using TPtrInt = uint64;
using tresult = int32;
using TBool = uint8; // not bool: one byte, any non-zero value is true
using char8 = char;
using char16 = char16_t; // UTF-16 code unit; never wchar_t (4 bytes on Linux)
using TUID = int8[16];
using FIDString = const char8*;
using UCoord = int32;

inline constexpr int32 kMaxInt32 = 0x7FFFFFFF;
inline constexpr uint32 kMaxInt32u = 0xFFFFFFFFu;

// Result codes with their Linux values: errors are small positive numbers and only
// kNoInterface is negative, so compare against kResultOk, never test for "< 0".
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A 16-byte interface or class id held by value, so that ids can be compile-time
// constants. It converts to the plain byte pointer that TUID parameters decay to.
struct TUIDValue {
    char8 bytes[16];

    constexpr operator const char8*() const noexcept { return bytes; }
};

// The id written as four 32-bit words, each stored big-endian (the Linux order).
constexpr TUIDValue makeTUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept {
    TUIDValue id{};
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            id.bytes[w * 4 + b] = static_cast<char8>((words[w] >> (24 - 8 * b)) & 0xFFu);
    return id;
}

namespace FUnknownPrivate {

// Ids compare as 16 raw bytes.
inline bool iidEqual(const void* iid1, const void* iid2) noexcept { return std::memcmp(iid1, iid2, sizeof(TUID)) == 0; }

} // namespace FUnknownPrivate

class FUnknown {
public:
    // Success: *obj holds the matching interface, add-ref'd, and the result is
    // kResultOk. Otherwise *obj is nullptr and the result kNoInterface.
    virtual tresult queryInterface(const TUID _iid, void** obj) = 0;
    // Both return the new reference count; release() destroys the object at 0.
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static constexpr TUIDValue iid = makeTUID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    ~FUnknown() = default;
};

// Owns one reference to an interface and releases it on destruction.
template <class I>
class IPtr {
public:
    IPtr() noexcept = default;
    // Takes a new reference to ptr; pass addRef = false to adopt one already owned.
    IPtr(I* ptr, bool addRef = true) noexcept : ptr_(ptr) {
        if (ptr_ && addRef)
            ptr_->addRef();
    }
    IPtr(const IPtr& other) noexcept : IPtr(other.ptr_) {}
    template <class T>
    IPtr(const IPtr<T>& other) noexcept : IPtr(other.get()) {}
    IPtr(IPtr&& other) noexcept : ptr_(other.take()) {}
    ~IPtr() {
        if (ptr_)
            ptr_->release();
    }

    IPtr& operator=(const IPtr& other) noexcept { return *this = other.ptr_; }
    IPtr& operator=(IPtr&& other) noexcept {
        if (this != &other)
            reset(other.take());
        return *this;
    }
    // Takes a new reference to ptr and drops the old one.
    IPtr& operator=(I* ptr) noexcept {
        if (ptr)
            ptr->addRef();
        reset(ptr);
        return *this;
    }

    operator I*() const noexcept { return ptr_; }
    I* operator->() const noexcept { return ptr_; }
    I* get() const noexcept { return ptr_; }

    // Gives up the reference without releasing it.
    I* take() noexcept { return std::exchange(ptr_, nullptr); }

    // Drops the held reference and adopts newPtr's (no addRef).
    void reset(I* newPtr = nullptr) noexcept {
        I* old = std::exchange(ptr_, newPtr);
        if (old)
            old->release();
    }

protected:
    I* ptr_ = nullptr;
};

// Adopts a reference that the caller already owns (a creation result).
template <class I>
IPtr<I> owned(I* ptr) noexcept {
    return IPtr<I>(ptr, false);
}

// Takes a new reference to ptr.
template <class I>
IPtr<I> shared(I* ptr) noexcept {
    return IPtr<I>(ptr, true);
}

// Holds interface I of any object, obtained with queryInterface; empty when the
// object does not offer it.
template <class I>
class FUnknownPtr : public IPtr<I> {
public:
    FUnknownPtr() noexcept = default;
    FUnknownPtr(FUnknown* unknown) noexcept { *this = unknown; }
    FUnknownPtr(const FUnknownPtr& other) noexcept : IPtr<I>(other) {}
    FUnknownPtr(FUnknownPtr&& other) noexcept : IPtr<I>(std::move(other)) {}

    FUnknownPtr& operator=(const FUnknownPtr& other) noexcept {
        IPtr<I>::operator=(other);
        return *this;
    }
    FUnknownPtr& operator=(FUnknownPtr&& other) noexcept {
        IPtr<I>::operator=(std::move(other));
        return *this;
    }
    FUnknownPtr& operator=(FUnknown* unknown) noexcept {
        void* obj = nullptr;
        if (!unknown || unknown->queryInterface(I::iid, &obj) != kResultOk)
            obj = nullptr;
        this->reset(static_cast<I*>(obj));
        return *this;
    }

    I* getInterface() const noexcept { return this->ptr_; }
};

class IPluginBase : public FUnknown {
public:
    // The host hands its context (query it for IHostApplication). Unless the result
    // is kResultOk the host releases the object without calling terminate.
    virtual tresult initialize(FUnknown* context) = 0;
    // Last call before the final release: drop every reference taken from the host.
    virtual tresult terminate() = 0;

    static constexpr TUIDValue iid = makeTUID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
    ~IPluginBase() = default;
};

// A byte stream; reading and writing share one position.
class IBStream : public FUnknown {
public:
    enum IStreamSeekMode { kIBSeekSet = 0, kIBSeekCur, kIBSeekEnd };

    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead = nullptr) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten = nullptr) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result = nullptr) = 0;
    virtual tresult tell(int64* pos) = 0;

    static constexpr TUIDValue iid = makeTUID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

protected:
    ~IBStream() = default;
};

// Queried from an IBStream whose size is known or can be set.
class ISizeableStream : public FUnknown {
public:
    virtual tresult getStreamSize(int64& size) = 0;
    virtual tresult setStreamSize(int64 size) = 0;

    static constexpr TUIDValue iid = makeTUID(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);

protected:
    ~ISizeableStream() = default;
};

// Guard against building for another target than Linux x86_64.
static_assert(sizeof(void*) == 8, "64-bit target expected");
static_assert(sizeof(char16_t) == 2 && alignof(char16_t) == 2);
static_assert(alignof(double) == 8);
static_assert(sizeof(TUID) == 16 && alignof(TUID) == 1);
static_assert(sizeof(TUIDValue) == 16 && alignof(TUIDValue) == 1);
static_assert(sizeof(TBool) == 1 && alignof(TBool) == 1);
static_assert(sizeof(char16) == 2 && alignof(char16) == 2);

} // namespace Steinberg
