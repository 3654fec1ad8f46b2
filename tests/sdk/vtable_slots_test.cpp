// Calls every method of the interfaces our helper classes do not implement through
// the raw vtable, as a host built from other declarations would, and checks which
// method answered.

#include <gtest/gtest.h>

#include "sdk/vst3/vst3.h"
#include "tests/sdk/vtable_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

using qvl::sdk_test::callSlot;
using qvl::sdk_test::Probe;

namespace {

// Each probe overrides its interface's own methods and has each one record the index it is
// expected to occupy, counting from 3 after the three FUnknown slots; a raw call to slot k that
// leaves hit at any other value means the vtable order differs from the numbering here.
class StreamProbe : public Probe<IBStream> {
public:
    tresult read(void*, int32, int32*) override { return record(3); }
    tresult write(void*, int32, int32*) override { return record(4); }
    tresult seek(int64, int32, int64*) override { return record(5); }
    tresult tell(int64*) override { return record(6); }
};

class SizeableStreamProbe : public Probe<ISizeableStream> {
public:
    tresult getStreamSize(int64&) override { return record(3); }
    tresult setStreamSize(int64) override { return record(4); }
};

class EventListProbe : public Probe<IEventList> {
public:
    int32 getEventCount() override { return record(3); }
    tresult getEvent(int32, Event&) override { return record(4); }
    tresult addEvent(Event&) override { return record(5); }
};

class ParamValueQueueProbe : public Probe<IParamValueQueue> {
public:
    // record returns a tresult, so the recorded 3 is cast to ParamID and later compared with 3u.
    ParamID getParameterId() override { return static_cast<ParamID>(record(3)); }
    int32 getPointCount() override { return record(4); }
    tresult getPoint(int32, int32&, ParamValue&) override { return record(5); }
    tresult addPoint(int32, ParamValue, int32&) override { return record(6); }
};

class ParameterChangesProbe : public Probe<IParameterChanges> {
public:
    int32 getParameterCount() override { return record(3); }
    // Methods that return pointers record their slot and return nullptr, so their tests can only
    // read hit, not the return value.
    IParamValueQueue* getParameterData(int32) override {
        record(4);
        return nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override {
        record(5);
        return nullptr;
    }
};

class ComponentHandlerProbe : public Probe<IComponentHandler> {
public:
    tresult beginEdit(ParamID) override { return record(3); }
    tresult performEdit(ParamID, ParamValue) override { return record(4); }
    tresult endEdit(ParamID) override { return record(5); }
    tresult restartComponent(int32) override { return record(6); }
};

class ComponentHandler2Probe : public Probe<IComponentHandler2> {
public:
    tresult setDirty(TBool) override { return record(3); }
    tresult requestOpenEditor(FIDString) override { return record(4); }
    tresult startGroupEdit() override { return record(5); }
    tresult finishGroupEdit() override { return record(6); }
};

class HostApplicationProbe : public Probe<IHostApplication> {
public:
    tresult getName(String128) override { return record(3); }
    tresult createInstance(TUID, TUID, void**) override { return record(4); }
};

class MessageProbe : public Probe<IMessage> {
public:
    FIDString getMessageID() override {
        record(3);
        return nullptr;
    }
    // setMessageID returns void, so hit is the only trace of which slot ran.
    void setMessageID(FIDString) override { record(4); }
    IAttributeList* getAttributes() override {
        record(5);
        return nullptr;
    }
};

class AttributeListProbe : public Probe<IAttributeList> {
public:
    tresult setInt(AttrID, int64) override { return record(3); }
    tresult getInt(AttrID, int64&) override { return record(4); }
    tresult setFloat(AttrID, double) override { return record(5); }
    tresult getFloat(AttrID, double&) override { return record(6); }
    tresult setString(AttrID, const TChar*) override { return record(7); }
    tresult getString(AttrID, TChar*, uint32) override { return record(8); }
    tresult setBinary(AttrID, const void*, uint32) override { return record(9); }
    tresult getBinary(AttrID, const void*&, uint32&) override { return record(10); }
};

class ConnectionPointProbe : public Probe<IConnectionPoint> {
public:
    tresult connect(IConnectionPoint*) override { return record(3); }
    tresult disconnect(IConnectionPoint*) override { return record(4); }
    tresult notify(IMessage*) override { return record(5); }
};

// Twelve own methods, slots 3 to 14, the longest run of numbered slots checked here.
class PlugViewProbe : public Probe<IPlugView> {
public:
    tresult isPlatformTypeSupported(FIDString) override { return record(3); }
    tresult attached(void*, FIDString) override { return record(4); }
    tresult removed() override { return record(5); }
    tresult onWheel(float) override { return record(6); }
    tresult onKeyDown(char16, int16, int16) override { return record(7); }
    tresult onKeyUp(char16, int16, int16) override { return record(8); }
    tresult getSize(ViewRect*) override { return record(9); }
    tresult onSize(ViewRect*) override { return record(10); }
    tresult onFocus(TBool) override { return record(11); }
    tresult setFrame(IPlugFrame*) override { return record(12); }
    tresult canResize() override { return record(13); }
    tresult checkSizeConstraint(ViewRect*) override { return record(14); }
};

class PlugFrameProbe : public Probe<IPlugFrame> {
public:
    tresult resizeView(IPlugView*, ViewRect*) override { return record(3); }
};

class ContentScaleProbe : public Probe<IPlugViewContentScaleSupport> {
public:
    tresult setContentScaleFactor(ScaleFactor) override { return record(3); }
};

class RunLoopProbe : public Probe<Linux::IRunLoop> {
public:
    // Parameter types come from the Linux namespace; the recorded numbers still start at 3.
    tresult registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return record(3); }
    tresult unregisterEventHandler(Linux::IEventHandler*) override { return record(4); }
    tresult registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override { return record(5); }
    tresult unregisterTimer(Linux::ITimerHandler*) override { return record(6); }
};

class TimerHandlerProbe : public Probe<Linux::ITimerHandler> {
public:
    // The Linux handler callbacks return void, so their tests are called with callSlot<void> and
    // read hit.
    void onTimer() override { record(3); }
};

class EventHandlerProbe : public Probe<Linux::IEventHandler> {
public:
    void onFDIsSet(Linux::FileDescriptor) override { record(3); }
};

class MidiMappingProbe : public Probe<IMidiMapping> {
public:
    tresult getMidiControllerAssignment(int32, int16, CtrlNumber, ParamID&) override { return record(3); }
};

// Every probe answers its FUnknown slots in order.
template <class P>
void expectFUnknownSlots(P& probe) {
    // queryInterface writes nullptr through its second argument, so out must point at real
    // storage; it starts as the probe's address and is overwritten.
    void* obj = &probe;
    void* out = &probe;
    // Slot 0 goes through the FUnknown pointer; IBStream's iid is passed for every probe type
    // because the probe records 0 whatever id arrives.
    callSlot<tresult>(static_cast<FUnknown*>(&probe), 0, IBStream::iid.bytes, &out);
    // hit starts at -1 and is overwritten on every call, so each check must follow its call
    // directly; a call that reached no probe method fails here.
    EXPECT_EQ(probe.hit, 0);
    // addRef and release take only the object pointer; they return 1 and 2, but only hit is
    // checked.
    callSlot<uint32>(obj, 1);
    EXPECT_EQ(probe.hit, 1);
    callSlot<uint32>(obj, 2);
    EXPECT_EQ(probe.hit, 2);
}

} // namespace

TEST(VtableSlots, StreamInterfaces) {
    StreamProbe stream;
    expectFUnknownSlots(stream);
    void* s = static_cast<IBStream*>(&stream);
    char buffer[4] = {};
    int64 position = 0;
    // callSlot builds the function type from the deduced argument types, so each argument is
    // spelled in its declared type: int32{4} and a typed null int32* rather than a bare 4 or
    // nullptr, which would deduce int and nullptr_t.
    callSlot<tresult>(s, 3, static_cast<void*>(buffer), int32{4}, static_cast<int32*>(nullptr));
    EXPECT_EQ(stream.hit, 3);
    callSlot<tresult>(s, 4, static_cast<void*>(buffer), int32{4}, static_cast<int32*>(nullptr));
    EXPECT_EQ(stream.hit, 4);
    // seek takes a 64-bit offset, so int64{0} keeps the deduced type eight bytes wide; a plain 0
    // would deduce int.
    callSlot<tresult>(s, 5, int64{0}, int32{0}, &position);
    EXPECT_EQ(stream.hit, 5);
    callSlot<tresult>(s, 6, &position);
    EXPECT_EQ(stream.hit, 6);

    // Only the first probe in each test runs expectFUnknownSlots; the others are checked from slot
    // 3 up.
    SizeableStreamProbe sizeable;
    void* z = static_cast<ISizeableStream*>(&sizeable);
    // getStreamSize takes an int64 reference, so its address is passed; position serves as that
    // storage.
    callSlot<tresult>(z, 3, &position);
    EXPECT_EQ(sizeable.hit, 3);
    callSlot<tresult>(z, 4, int64{8});
    EXPECT_EQ(sizeable.hit, 4);
}

TEST(VtableSlots, ProcessDataInterfaces) {
    Event event{};
    int32 index = 0;
    int32 offset = 0;
    ParamValue value = 0;
    const ParamID id = 7;

    EventListProbe events;
    expectFUnknownSlots(events);
    void* e = static_cast<IEventList*>(&events);
    // getEventCount returns its recorded value, so the 3 that comes back is checked directly.
    EXPECT_EQ(callSlot<int32>(e, 3), 3);
    callSlot<tresult>(e, 4, int32{0}, &event);
    EXPECT_EQ(events.hit, 4);
    callSlot<tresult>(e, 5, &event);
    EXPECT_EQ(events.hit, 5);

    ParamValueQueueProbe queue;
    void* q = static_cast<IParamValueQueue*>(&queue);
    EXPECT_EQ(callSlot<ParamID>(q, 3), 3u);
    EXPECT_EQ(callSlot<int32>(q, 4), 4);
    // getPoint's two reference parameters receive the addresses of offset and value.
    callSlot<tresult>(q, 5, int32{0}, &offset, &value);
    EXPECT_EQ(queue.hit, 5);
    callSlot<tresult>(q, 6, int32{0}, 0.5, &index);
    EXPECT_EQ(queue.hit, 6);

    ParameterChangesProbe changes;
    void* c = static_cast<IParameterChanges*>(&changes);
    EXPECT_EQ(callSlot<int32>(c, 3), 3);
    callSlot<IParamValueQueue*>(c, 4, int32{0});
    EXPECT_EQ(changes.hit, 4);
    // addParameterData takes a const ParamID reference, so the address of id is passed, and index
    // receives the int32 reference.
    callSlot<IParamValueQueue*>(c, 5, &id, &index);
    EXPECT_EQ(changes.hit, 5);
}

TEST(VtableSlots, ComponentHandlers) {
    ComponentHandlerProbe handler;
    expectFUnknownSlots(handler);
    void* h = static_cast<IComponentHandler*>(&handler);
    // Slots 3 to 6 share one loop: performEdit at slot 4 takes a value after the id, the other
    // three get only ParamID{1}; SCOPED_TRACE puts the slot into any failure message.
    for (int slot = 3; slot <= 6; ++slot) {
        SCOPED_TRACE(slot);
        if (slot == 4)
            callSlot<tresult>(h, slot, ParamID{1}, 0.25);
        else
            callSlot<tresult>(h, slot, ParamID{1});
        EXPECT_EQ(handler.hit, slot);
    }

    ComponentHandler2Probe handler2;
    void* h2 = static_cast<IComponentHandler2*>(&handler2);
    callSlot<tresult>(h2, 3, TBool{1});
    EXPECT_EQ(handler2.hit, 3);
    // The string literal deduces as const char*, the pointer requestOpenEditor receives.
    callSlot<tresult>(h2, 4, "editor");
    EXPECT_EQ(handler2.hit, 4);
    // startGroupEdit and finishGroupEdit take no arguments beyond the object pointer.
    callSlot<tresult>(h2, 5);
    EXPECT_EQ(handler2.hit, 5);
    callSlot<tresult>(h2, 6);
    EXPECT_EQ(handler2.hit, 6);
}

TEST(VtableSlots, MessagingInterfaces) {
    HostApplicationProbe host;
    expectFUnknownSlots(host);
    void* a = static_cast<IHostApplication*>(&host);
    String128 name{};
    void* obj = nullptr;
    // String128 is an array and cannot pass by value, so a pointer to its first TChar is passed.
    callSlot<tresult>(a, 3, static_cast<TChar*>(name));
    EXPECT_EQ(host.hit, 3);
    // The same iid fills both TUID arguments; the probe ignores them.
    callSlot<tresult>(a, 4, IMessage::iid.bytes, IMessage::iid.bytes, &obj);
    EXPECT_EQ(host.hit, 4);

    MessageProbe message;
    void* m = static_cast<IMessage*>(&message);
    callSlot<FIDString>(m, 3);
    EXPECT_EQ(message.hit, 3);
    // setMessageID returns nothing, so callSlot<void> is needed.
    callSlot<void>(m, 4, "id");
    EXPECT_EQ(message.hit, 4);
    callSlot<IAttributeList*>(m, 5);
    EXPECT_EQ(message.hit, 5);

    AttributeListProbe list;
    void* l = static_cast<IAttributeList*>(&list);
    int64 integer = 0;
    double real = 0;
    const void* data = nullptr;
    uint32 size = 0;
    // Each attribute call passes the key as the literal "k" and its value in the exact width of
    // the slot: int64{1}, 1.0 as a double, uint32 sizes.
    callSlot<tresult>(l, 3, "k", int64{1});
    EXPECT_EQ(list.hit, 3);
    callSlot<tresult>(l, 4, "k", &integer);
    EXPECT_EQ(list.hit, 4);
    callSlot<tresult>(l, 5, "k", 1.0);
    EXPECT_EQ(list.hit, 5);
    callSlot<tresult>(l, 6, "k", &real);
    EXPECT_EQ(list.hit, 6);
    // name is reused as the TChar string for setString and, at 256 elements, as the buffer for
    // getString.
    callSlot<tresult>(l, 7, "k", static_cast<const TChar*>(name));
    EXPECT_EQ(list.hit, 7);
    callSlot<tresult>(l, 8, "k", static_cast<TChar*>(name), uint32{256});
    EXPECT_EQ(list.hit, 8);
    callSlot<tresult>(l, 9, "k", data, uint32{0});
    EXPECT_EQ(list.hit, 9);
    // getBinary's reference parameters receive the addresses of data and size.
    callSlot<tresult>(l, 10, "k", &data, &size);
    EXPECT_EQ(list.hit, 10);

    ConnectionPointProbe point;
    void* p = static_cast<IConnectionPoint*>(&point);
    for (int slot = 3; slot <= 5; ++slot) {
        // connect, disconnect and notify each take one interface pointer, so a null void* fits all
        // three slots.
        callSlot<tresult>(p, slot, static_cast<void*>(nullptr));
        EXPECT_EQ(point.hit, slot);
    }
}

TEST(VtableSlots, ViewAndRunLoopInterfaces) {
    PlugViewProbe view;
    expectFUnknownSlots(view);
    void* v = static_cast<IPlugView*>(&view);
    // Only the rectangle's address is passed, to slots 9, 10 and 14 and to resizeView.
    ViewRect rect;
    callSlot<tresult>(v, 3, "X11EmbedWindowID");
    EXPECT_EQ(view.hit, 3);
    callSlot<tresult>(v, 4, static_cast<void*>(nullptr), "X11EmbedWindowID");
    EXPECT_EQ(view.hit, 4);
    callSlot<tresult>(v, 5);
    EXPECT_EQ(view.hit, 5);
    // 1.0f keeps onWheel's argument a float; 1.0 would deduce double.
    callSlot<tresult>(v, 6, 1.0f);
    EXPECT_EQ(view.hit, 6);
    // onKeyDown and onKeyUp take a char16 and two int16 values, each spelled out so deduction
    // matches.
    callSlot<tresult>(v, 7, char16{u'a'}, int16{0}, int16{0});
    EXPECT_EQ(view.hit, 7);
    callSlot<tresult>(v, 8, char16{u'a'}, int16{0}, int16{0});
    EXPECT_EQ(view.hit, 8);
    callSlot<tresult>(v, 9, &rect);
    EXPECT_EQ(view.hit, 9);
    callSlot<tresult>(v, 10, &rect);
    EXPECT_EQ(view.hit, 10);
    callSlot<tresult>(v, 11, TBool{1});
    EXPECT_EQ(view.hit, 11);
    callSlot<tresult>(v, 12, static_cast<void*>(nullptr));
    EXPECT_EQ(view.hit, 12);
    callSlot<tresult>(v, 13);
    EXPECT_EQ(view.hit, 13);
    callSlot<tresult>(v, 14, &rect);
    EXPECT_EQ(view.hit, 14);

    PlugFrameProbe frame;
    callSlot<tresult>(static_cast<IPlugFrame*>(&frame), 3, static_cast<void*>(nullptr), &rect);
    EXPECT_EQ(frame.hit, 3);
    ContentScaleProbe scale;
    callSlot<tresult>(static_cast<IPlugViewContentScaleSupport*>(&scale), 3, 2.0f);
    EXPECT_EQ(scale.hit, 3);

    RunLoopProbe loop;
    void* r = static_cast<Linux::IRunLoop*>(&loop);
    // The descriptor 5 deduces as int.
    callSlot<tresult>(r, 3, static_cast<void*>(nullptr), 5);
    EXPECT_EQ(loop.hit, 3);
    callSlot<tresult>(r, 4, static_cast<void*>(nullptr));
    EXPECT_EQ(loop.hit, 4);
    // TimerInterval{33} gives the deduced argument the declared type.
    callSlot<tresult>(r, 5, static_cast<void*>(nullptr), Linux::TimerInterval{33});
    EXPECT_EQ(loop.hit, 5);
    callSlot<tresult>(r, 6, static_cast<void*>(nullptr));
    EXPECT_EQ(loop.hit, 6);

    TimerHandlerProbe timer;
    // Single-method probes are called through a cast pointer without a named void* variable.
    callSlot<void>(static_cast<Linux::ITimerHandler*>(&timer), 3);
    EXPECT_EQ(timer.hit, 3);
    EventHandlerProbe fd;
    // The descriptor 4 deduces as int.
    callSlot<void>(static_cast<Linux::IEventHandler*>(&fd), 3, 4);
    EXPECT_EQ(fd.hit, 3);
    MidiMappingProbe mapping;
    ParamID mapped = 0;
    // int16{1} fills the controller-number argument and mapped receives the ParamID reference.
    callSlot<tresult>(static_cast<IMidiMapping*>(&mapping), 3, int32{0}, int16{0}, int16{1}, &mapped);
    EXPECT_EQ(mapping.hit, 3);
}
