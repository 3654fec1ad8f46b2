/*
 * Checks FObject reference counting and queryInterface, the IPtr and FUnknownPtr smart pointers,
 * and FUID byte layout and text forms. CountedPoint bumps a counter owned by the test when it is
 * destroyed. Each test can therefore tell exactly which release deleted the object and compare
 * every intermediate reference count.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sdk/vst3/helpers/fobject.h"
#include "sdk/vst3/messages.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Counts destructions so tests can see when release deleted the object.
class CountedPoint : public FObject, public IConnectionPoint {
public:
    // destroyed refers to the caller's int, so that int must outlive the object for the
    // destructor's increment to be valid.
    explicit CountedPoint(int& destroyedCount) : destroyed(destroyedCount) {}
    ~CountedPoint() override { ++destroyed; }

    tresult queryInterface(const TUID _iid, void** obj) override {
        if (queryInterfaces<IConnectionPoint>(this, _iid, obj))
            return kResultOk;
        return FObject::queryInterface(_iid, obj);
    }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    tresult connect(IConnectionPoint*) override { return kResultOk; }
    tresult disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult notify(IMessage*) override { return kResultOk; }

private:
    int& destroyed;
};

} // namespace

TEST(FObject, StartsWithOneReferenceAndDeletesAtZero) {
    int destroyed = 0;
    auto* object = new CountedPoint(destroyed);
    // A freshly created FObject already holds one reference for its creator, so no addRef is
    // needed after new.
    EXPECT_EQ(object->getRefCount(), 1u);
    EXPECT_EQ(object->addRef(), 2u);
    EXPECT_EQ(object->release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // The release that reaches 0 deletes the object. The test touches only the counter afterwards.
    EXPECT_EQ(object->release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(FObject, QueryInterfaceHandsOutTheMatchingSubObject) {
    int destroyed = 0;
    IPtr<CountedPoint> object = owned(new CountedPoint(destroyed));

    void* point = nullptr;
    // A successful queryInterface adds a reference, raising the count from 1 to 2. The release on
    // the next lines returns it.
    ASSERT_EQ(object->queryInterface(IConnectionPoint::iid, &point), kResultOk);
    EXPECT_EQ(point, static_cast<IConnectionPoint*>(object.get()));
    EXPECT_EQ(object->getRefCount(), 2u);
    static_cast<IConnectionPoint*>(point)->release();

    // FUnknown is the same pointer whichever interface it is asked through.
    void* unknownFromObject = nullptr;
    void* unknownFromPoint = nullptr;
    // Each of these two queries adds a reference, which is why both pointers are released
    // afterwards.
    ASSERT_EQ(object->queryInterface(FUnknown::iid, &unknownFromObject), kResultOk);
    ASSERT_EQ(static_cast<IConnectionPoint*>(object.get())->queryInterface(FUnknown::iid, &unknownFromPoint),
              kResultOk);
    EXPECT_EQ(unknownFromObject, unknownFromPoint);
    EXPECT_EQ(unknownFromObject, object->unknownCast());
    static_cast<FUnknown*>(unknownFromObject)->release();
    static_cast<FUnknown*>(unknownFromPoint)->release();

    // missing starts non-null so the test can see that a failed query clears the output. A count
    // back at 1 shows the failure added no reference and the earlier queries were balanced.
    void* missing = &destroyed;
    EXPECT_EQ(object->queryInterface(IMessage::iid, &missing), kNoInterface);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(object->getRefCount(), 1u);
}

TEST(FObject, CountsReferencesFromSeveralThreads) {
    int destroyed = 0;
    auto* object = new CountedPoint(destroyed);
    std::vector<std::thread> threads;
    // Four threads each do 10000 addRef/release pairs. The count returns exactly to 1 only if
    // concurrent updates are not lost.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i) {
                object->addRef();
                object->release();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(object->getRefCount(), 1u);
    object->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(SmartPointers, IPtrAndFUnknownPtrBalanceTheirReferences) {
    int destroyed = 0;
    auto* object = new CountedPoint(destroyed);
    {
        // Building an IPtr from a raw pointer adds a reference (1 to 2), unlike owned(), which
        // adopts the existing one.
        IPtr<CountedPoint> shared(object);
        EXPECT_EQ(object->getRefCount(), 2u);
        IPtr<CountedPoint> copy = shared;
        EXPECT_EQ(object->getRefCount(), 3u);
        // A move hands the reference over without changing the count and leaves the source null.
        IPtr<CountedPoint> moved = std::move(copy);
        EXPECT_EQ(copy.get(), nullptr);
        EXPECT_EQ(object->getRefCount(), 3u);

        // FUnknownPtr queries the interface, adding one reference on success (3 to 4). For an
        // interface the object lacks it stays null and the count is unchanged.
        FUnknownPtr<IConnectionPoint> point(object->unknownCast());
        ASSERT_TRUE(point);
        EXPECT_EQ(point.get(), static_cast<IConnectionPoint*>(object));
        EXPECT_EQ(object->getRefCount(), 4u);

        FUnknownPtr<IMessage> notAMessage(object->unknownCast());
        EXPECT_FALSE(notAMessage);
        EXPECT_EQ(object->getRefCount(), 4u);
    }
    // Leaving the scope released the three smart-pointer references, leaving only the creator's.
    EXPECT_EQ(object->getRefCount(), 1u);
    // owned() adopts the creator's last reference, so reset drops the count to 0 and deletes the
    // object.
    IPtr<CountedPoint> last = owned(object);
    last.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(FUID, KeepsItsFourWordsAsBigEndianBytes) {
    constexpr FUID id(0x5D77C0B1, 0xE116457B, 0xA6B89429, 0x31F13E71);
    const unsigned char expected[16] = {0x5D, 0x77, 0xC0, 0xB1, 0xE1, 0x16, 0x45, 0x7B,
                                        0xA6, 0xB8, 0x94, 0x29, 0x31, 0xF1, 0x3E, 0x71};
    EXPECT_EQ(std::memcmp(id.toTUID(), expected, 16), 0);
    EXPECT_EQ(id.getLong1(), 0x5D77C0B1u);
    EXPECT_EQ(id.getLong4(), 0x31F13E71u);

    TUID copy;
    id.toTUID(copy);
    EXPECT_EQ(FUID::fromTUID(copy), id);
    // This id differs only in the final byte, so the comparison must cover all 16 bytes.
    EXPECT_NE(FUID::fromTUID(copy), FUID(0x5D77C0B1, 0xE116457B, 0xA6B89429, 0x31F13E70));
    EXPECT_TRUE(id.isValid());
    EXPECT_FALSE(FUID().isValid());
}

TEST(FUID, PrintsAndReadsItsTextForms) {
    const FUID id(0x099F1D52, 0x70D24C6D, 0xB43A2BC7, 0x9801D032);
    // 33 = 32 hex digits plus terminator. The registry buffer of 39 adds 4 hyphens and 2 braces.
    char8 text[33];
    id.toString(text);
    EXPECT_STREQ(text, "099F1D5270D24C6DB43A2BC79801D032");
    char8 registry[39];
    id.toRegistryString(registry);
    EXPECT_STREQ(registry, "{099F1D52-70D2-4C6D-B43A-2BC79801D032}");

    FUID parsed;
    // Lower-case hex digits are accepted and give the same id as the upper-case output.
    EXPECT_TRUE(parsed.fromString("099f1d5270d24c6db43a2bc79801d032"));
    EXPECT_EQ(parsed, id);

    // Too short, too long, or not hex: refused, unchanged.
    for (const char* bad : {"099F1D52", "099F1D5270D24C6DB43A2BC79801D0321", "099F1D5270D24C6DB43A2BC79801D03G", ""}) {
        SCOPED_TRACE(bad);
        FUID untouched = id;
        EXPECT_FALSE(untouched.fromString(bad));
        EXPECT_EQ(untouched, id);
    }
}
