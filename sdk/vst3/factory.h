/*
 * Declares the class factory a module exports and the info records hosts read through it, plus
 * helpers that fill the records' fixed text arrays. A host reads getFactoryInfo and countClasses,
 * then for each index the richest of getClassInfo, getClassInfo2 or getClassInfoUnicode that
 * queryInterface yields, and creates objects with createInstance. The record constructors copy
 * text through FactoryText, so long text is cut and every array ends in zeros.
 * PClassInfoW::fromAscii builds the UTF-16 record from an 8-bit one. Static asserts pin each
 * record's size and offsets.
 */
#pragma once

// The module's class factory: IPluginFactory, IPluginFactory2, IPluginFactory3 and
// the records they fill. These records use the compiler's default layout.

#include <cstddef>

#include "sdk/vst3/base.h"

namespace Steinberg {

namespace FactoryText {

// Copies NUL-terminated text into a fixed array, truncated, always terminated.
template <class Char, std::size_t N>
void copy(Char (&destination)[N], const Char* source) noexcept {
    // The first loop stops at N - 1, which keeps a slot for the terminator: N = 4 and "Hello" give
    // 'H', 'e', 'l', 0.
    std::size_t i = 0;
    if (source)
        for (; i + 1 < N && source[i] != 0; ++i)
            destination[i] = source[i];
    // Zero-fills everything after the copied text, so a null source gives an all-zero array and no
    // earlier bytes remain.
    for (; i < N; ++i)
        destination[i] = 0;
}

// Widens ASCII text unit by unit into a UTF-16 array, truncated, always terminated.
template <std::size_t N>
void widen(char16 (&destination)[N], const char8* source) noexcept {
    // Same truncation and zero fill as copy, for UTF-16 targets.
    std::size_t i = 0;
    if (source)
        for (; i + 1 < N && source[i] != 0; ++i)
            destination[i] = static_cast<char16>(static_cast<unsigned char>(source[i]));
    for (; i < N; ++i)
        destination[i] = 0;
}

} // namespace FactoryText

// Filled by IPluginFactory::getFactoryInfo.
struct PFactoryInfo {
    enum FactoryFlags {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1, // deprecated
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    // Sizes include the terminator, so at most 63 vendor characters survive copy.
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;

    // Zero-fills every array and sets no flags.
    PFactoryInfo() noexcept : vendor{}, url{}, email{}, flags(kNoFlags) {}
    PFactoryInfo(const char8* vendorText, const char8* urlText, const char8* emailText, int32 factoryFlags) noexcept
        : flags(factoryFlags) {
        FactoryText::copy(vendor, vendorText);
        FactoryText::copy(url, urlText);
        FactoryText::copy(email, emailText);
    }
};

struct PClassInfo {
    // kManyInstances is the largest int32: no limit on instances.
    enum ClassCardinality { kManyInstances = 0x7FFFFFFF };
    enum { kCategorySize = 32, kNameSize = 64 };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];

    PClassInfo() noexcept : cid{}, cardinality(0), category{}, name{} {}
    PClassInfo(const TUID classId, int32 classCardinality, const char8* categoryText, const char8* nameText) noexcept
        : cardinality(classCardinality) {
        // TUID is an array and cannot be assigned, so the 16 id bytes are copied; classId must
        // point at 16 bytes.
        std::memcpy(cid, classId, sizeof(TUID));
        FactoryText::copy(category, categoryText);
        FactoryText::copy(name, nameText);
    }
};

// Its first four fields sit at the same offsets as PClassInfo's (0, 16, 20, 52), and the extra
// fields follow.
struct PClassInfo2 {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    // Holds ComponentFlags bits; the constructor takes an int32 and casts it.
    uint32 classFlags;
    // Several sub-categories join with '|', as PlugType::kFxAnalyzer shows.
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    // Takes Vst::kVstVersionString.
    char8 sdkVersion[kVersionSize];

    PClassInfo2() noexcept
        : cid{},
          cardinality(0),
          category{},
          name{},
          classFlags(0),
          subCategories{},
          vendor{},
          version{},
          sdkVersion{} {}
    PClassInfo2(const TUID classId, int32 classCardinality, const char8* categoryText, const char8* nameText,
                int32 flags, const char8* subCategoriesText, const char8* vendorText, const char8* versionText,
                const char8* sdkVersionText) noexcept
        : cardinality(classCardinality), classFlags(static_cast<uint32>(flags)) {
        std::memcpy(cid, classId, sizeof(TUID));
        FactoryText::copy(category, categoryText);
        FactoryText::copy(name, nameText);
        FactoryText::copy(subCategories, subCategoriesText);
        FactoryText::copy(vendor, vendorText);
        FactoryText::copy(version, versionText);
        FactoryText::copy(sdkVersion, sdkVersionText);
    }
};

// PClassInfo2 with UTF-16 name, vendor and versions; category and sub-categories
// stay 8-bit.
struct PClassInfoW {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    // 64 UTF-16 units take 128 bytes, which moves classFlags from 116 in PClassInfo2 to 180 here.
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];

    PClassInfoW() noexcept
        : cid{},
          cardinality(0),
          category{},
          name{},
          classFlags(0),
          subCategories{},
          vendor{},
          version{},
          sdkVersion{} {}
    PClassInfoW(const TUID classId, int32 classCardinality, const char8* categoryText, const char16* nameText,
                int32 flags, const char8* subCategoriesText, const char16* vendorText, const char16* versionText,
                const char16* sdkVersionText) noexcept
        : cardinality(classCardinality), classFlags(static_cast<uint32>(flags)) {
        std::memcpy(cid, classId, sizeof(TUID));
        FactoryText::copy(category, categoryText);
        FactoryText::copy(name, nameText);
        FactoryText::copy(subCategories, subCategoriesText);
        FactoryText::copy(vendor, vendorText);
        FactoryText::copy(version, versionText);
        FactoryText::copy(sdkVersion, sdkVersionText);
    }

    // Takes every field of an 8-bit record, widening its texts.
    void fromAscii(const PClassInfo2& ci) noexcept {
        std::memcpy(cid, ci.cid, sizeof(TUID));
        cardinality = ci.cardinality;
        // Category and sub-categories stay 8-bit, so they are copied rather than widened.
        FactoryText::copy(category, ci.category);
        // Source and target both hold 64 units, so widening keeps all 63 characters the 8-bit
        // record can have.
        FactoryText::widen(name, ci.name);
        classFlags = ci.classFlags;
        FactoryText::copy(subCategories, ci.subCategories);
        FactoryText::widen(vendor, ci.vendor);
        FactoryText::widen(version, ci.version);
        FactoryText::widen(sdkVersion, ci.sdkVersion);
    }
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    // The class index of every getClassInfo call runs 0 .. countClasses() - 1.
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid and _iid point to 16-byte ids, not to text. The result carries one
    // reference for the caller; on failure *obj is nullptr.
    virtual tresult createInstance(FIDString cid, FIDString _iid, void** obj) = 0;

    static constexpr TUIDValue iid = makeTUID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
    ~IPluginFactory() = default;
};

// Extends IPluginFactory's vtable; a host reaches it by queryInterface with IPluginFactory2::iid.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr TUIDValue iid = makeTUID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    // Fills the UTF-16 record, which fromAscii can build from a PClassInfo2.
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    // On Linux the context may offer the host's IRunLoop.
    virtual tresult setHostContext(FUnknown* context) = 0;

    static constexpr TUIDValue iid = makeTUID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
    ~IPluginFactory3() = default;
};

// Implemented by an extra class of category "Plugin Compatibility Class".
class IPluginCompatibility : public FUnknown {
public:
    // Writes UTF-8 JSON5: an array of { "New": CID, "Old": [CID, ...] } objects.
    virtual tresult getCompatibilityJSON(IBStream* stream) = 0;

    static constexpr TUIDValue iid = makeTUID(0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);

protected:
    ~IPluginCompatibility() = default;
};

namespace Vst {

// Class categories and the SDK version string of PClassInfo2::sdkVersion.
inline constexpr const char8* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char8* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char8* kPluginCompatibilityClass = "Plugin Compatibility Class";
inline constexpr const char8* kVstVersionString = "VST 3.8.1";

// PClassInfo2::classFlags of an audio module class.
enum ComponentFlags {
    // Both bits ORed give 1 | 2 = 3 in classFlags.
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

// kUnicode is 16, which tells hosts to read class info through getClassInfoUnicode.
inline constexpr int32 kDefaultFactoryFlags = PFactoryInfo::kUnicode;

// Sub-category strings for PClassInfo2::subCategories.
namespace PlugType {
// Sub-category texts; several are joined with '|', as kFxAnalyzer does.
inline constexpr const char8* kFx = "Fx";
inline constexpr const char8* kFxAnalyzer = "Fx|Analyzer";
inline constexpr const char8* kInstrument = "Instrument";
} // namespace PlugType

} // namespace Vst

// 452 = 64 + 256 + 128 + 4.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, vendor) == 0);
static_assert(offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);

// 116 = 16 + 4 + 32 + 64.
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cid) == 0);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);

// After name ends at 116, classFlags (4), subCategories (128) and three 64-byte texts give 120,
// 248, 312, 376 and 440.
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, cid) == 0);
static_assert(offsetof(PClassInfo2, cardinality) == 16);
static_assert(offsetof(PClassInfo2, category) == 20);
static_assert(offsetof(PClassInfo2, name) == 52);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

// The UTF-16 name, vendor and versions take 128 bytes each: 180, 184, 312, 440, 568 and 696.
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, cid) == 0);
static_assert(offsetof(PClassInfoW, cardinality) == 16);
static_assert(offsetof(PClassInfoW, category) == 20);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

} // namespace Steinberg
