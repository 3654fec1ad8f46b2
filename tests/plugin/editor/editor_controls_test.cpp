// The editor's control handling without a window: controls stand in with their tags, the
// controller has a recording component handler, and a connection point in the processor's
// place records the messages.

#include "plugin/controller.h"
#include "plugin/editor/about_links.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor.h"
#include "plugin/editor/tag_to_parameter.h"
#include "plugin/param_ids.h"

#include "tests/host/recording_peer.h"
#include "tests/host/test_host.h"
#include "tests/plugin/editor/editor_test_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using qvl::plugin::Controller;
using qvl::plugin::Editor;
using qvl::plugin::EditorTestAccess;
using qvl::plugin::ParamId;
using qvl::plugin::percussionEnableID;
using qvl::plugin::tagToParameter;
using qvl::plugin::toParamID;
using Kind = ComponentHandler::Kind;
namespace ControlTag = qvl::plugin::ControlTag;

// Every parameter tag in the mapping test below equals its parameter's ID (tag 3 maps to parameter
// 3, and so on). So a control for a parameter can be built from the ParamId by converting it with
// toParamID.
constexpr int32 tagOf(ParamId id) { return static_cast<int32>(toParamID(id)); }

// One call the host saw, without the handler's other bookkeeping.
struct Edit {
    // One of beginEdit, performEdit or endEdit; edits() drops every other kind of call before
    // building an Edit.
    Kind kind;
    Vst::ParamID id;
    // Stays 0.0 for begin and end on both sides of a comparison: the helpers below leave it at its
    // default, and edits() stores 0.0 for those kinds.
    double value = 0.0;
    // Compares kind, ID and value, so a perform with the wrong value fails even when the sequence
    // of kinds and IDs matches.
    friend bool operator==(const Edit&, const Edit&) = default;
};

// Lets gtest print a mismatched sequence readably, e.g. perform(3, 0.25) next to begin(3); only
// performs show a value, since begin and end carry none.
std::ostream& operator<<(std::ostream& out, const Edit& e) {
    const char* names[] = {"begin", "perform", "end"};
    out << names[static_cast<int>(e.kind)] << "(" << e.id;
    if (e.kind == Kind::performEdit) {
        out << ", " << e.value;
    }
    return out << ")";
}

// Builders for expected sequences: the raw ParamID overloads serve tags such as pitch-class
// segments (103) and pads (121), which have no named ParamId in these tests.
Edit begin(Vst::ParamID id) { return {Kind::beginEdit, id}; }
Edit perform(Vst::ParamID id, double value) { return {Kind::performEdit, id, value}; }
Edit end(Vst::ParamID id) { return {Kind::endEdit, id}; }
// The ParamId overloads convert with toParamID and forward, so both kinds of ID give identical
// Edits.
Edit begin(ParamId id) { return begin(toParamID(id)); }
Edit perform(ParamId id, double value) { return perform(toParamID(id), value); }
Edit end(ParamId id) { return end(toParamID(id)); }

// A complete edit the editor makes on its own: begin, perform, end.
std::vector<Edit> complete(ParamId id, double value) { return {begin(id), perform(id, value), end(id)}; }

// Takes a by value and appends b, so nested expectations read in order: begin(chordEnabled) +
// complete(polyphony, 0) + the chord button's own perform and end.
std::vector<Edit> operator+(std::vector<Edit> a, const std::vector<Edit>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Global because the editor receives a plain function (recordLink), which cannot capture the
// fixture; SetUp clears it for each test.
std::vector<std::string> openedLinks;

// Stands in for the editor's link opener: it records each link the editor asks to open and reports
// true.
bool recordLink(const char* link) {
    openedLinks.emplace_back(link);
    return true;
}

class EditorControls : public ::testing::Test {
protected:
    // Initializes the controller with the test host before the handler and the peer are set. Every
    // edit the editor makes then reaches the recording handler, and every message reaches the
    // peer.
    void SetUp() override {
        ASSERT_EQ(controller->initialize(host.get()), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(handler.get()), kResultOk);
        ASSERT_EQ(controller->connect(peer.get()), kResultOk);
        // The peer is given the controller as the target of its answers; the MIDI toggle test sets
        // replyStatus to choose the answer it sends.
        peer->replyTo = controller;
        openedLinks.clear();
    }
    void TearDown() override {
        // Releases the adopted reference to the editor before the controller is disconnected and
        // terminated, since the editor was built with a pointer to that controller.
        view = Ref<IPlugView>();
        controller->disconnect(peer.get());
        controller->terminate();
    }

    // A gesture as a control makes it: begin, the new value reported, end.
    VSTGUI::SharedPointer<VSTGUI::CControl> operate(int32 tag, float value) {
        // A bare CControl with the editor as listener and the tag under test; its size is
        // irrelevant because nothing draws it.
        auto control = VSTGUI::makeOwned<VSTGUI::CControl>(VSTGUI::CRect(0, 0, 10, 10), editor, tag);
        // The editor sees the same sequence a real control produces: beginEdit, then valueChanged
        // with the new value already set, then endEdit. The control is returned so a test can read
        // the value the editor left on it.
        editor->beginEdit(tag);
        control->setValue(value);
        editor->valueChanged(control.get());
        editor->endEdit(tag);
        return control;
    }
    // A kick-style button: a press and a release.
    void click(int32 tag) {
        // A press gesture then a release gesture, each complete. Tests expecting a single edit
        // from a click show that the release changes nothing.
        operate(tag, 1.f);
        operate(tag, 0.f);
    }

    // Writes the controller's value directly through setParamNormalized; the tests clear records
    // after such setup so that only the editor's own edits are checked.
    void set(ParamId id, double value) { controller->setParamNormalized(toParamID(id), value); }
    void set(Vst::ParamID id, double value) { controller->setParamNormalized(id, value); }
    double value(ParamId id) { return controller->getParamNormalized(toParamID(id)); }
    double value(Vst::ParamID id) { return controller->getParamNormalized(id); }
    // The parameter's default normalized value from its info, used as the expected target of every
    // reset.
    double defaultOf(Vst::ParamID id) { return controller->getParameterObject(id)->getInfo().defaultNormalizedValue; }
    double defaultOf(ParamId id) { return defaultOf(toParamID(id)); }
    // The learned set is a 12-bit mask of pads normalized by 4095, so pads 1 and 2 (0b110 = 6)
    // become 6/4095.
    void learnPads(long mask) { set(ParamId::learnedPercussionSounds, static_cast<double>(mask) / 4095.0); }
    // Delivers a "qvl.midi.status" message with an int "status" to the controller's notify, as the
    // processor would.
    void reportStatus(int64 status) {
        Ref<HostMessage> message = HostMessage::create("qvl.midi.status");
        message->attributes().setInt("status", status);
        controller->notify(message.get());
    }

    // The host's edit calls since the last clear.
    std::vector<Edit> edits() const {
        // Keeps only begin, perform and end calls in the order the handler recorded them. The
        // value is copied only for performs, so begin and end compare equal to the helper-built
        // Edits.
        std::vector<Edit> out;
        for (const ComponentHandler::Call& call : handler->calls()) {
            if (call.kind == Kind::beginEdit || call.kind == Kind::performEdit || call.kind == Kind::endEdit) {
                out.push_back({call.kind, call.id, call.kind == Kind::performEdit ? call.value : 0.0});
            }
        }
        return out;
    }
    // The messages the processor received since the last clear, as "id attribute=value".
    std::vector<std::string> messages() const {
        // Flattens each message to its ID followed by " name=value" for each int attribute, e.g.
        // "qvl.midi.set enabled=1".
        std::vector<std::string> out;
        for (const RecordingPeer::Received& m : peer->messages) {
            std::string text = m.id;
            for (const auto& [name, v] : m.ints) {
                text += " " + name + "=" + std::to_string(v);
            }
            out.push_back(text);
        }
        return out;
    }
    // Clears both records together, so a case sees only what its own action produced.
    void clearRecords() {
        handler->clear();
        peer->messages.clear();
    }

    // Declared before the editor so that it exists when the editor is constructed with it; the
    // owner Ref adopts the new controller's reference.
    Controller* controller = new Controller();
    Ref<Vst::IEditController> owner = Ref<Vst::IEditController>::adopt(controller);
    Ref<HostApplication> host = HostApplication::create();
    Ref<ComponentHandler> handler = ComponentHandler::create();
    Ref<RecordingPeer> peer = RecordingPeer::create();
    // The editor gets the controller and recordLink; view adopts its reference, so resetting view
    // releases the editor.
    Editor* editor = new Editor(controller, recordLink);
    Ref<IPlugView> view = Ref<IPlugView>::adopt(editor);
};

// For each tag, tagToParameter must give the expected parameter, and a bare beginEdit/endEdit on
// the editor must reach the host only when the tag has a parameter.
TEST_F(EditorControls, TagsMapToTheirParametersAndBracketOnlyThoseGestures) {
    struct Case {
        int32 tag;
        int32 parameter;
    };
    // -1 marks a tag with no parameter. The MIDI toggle maps to 24 and both profile tags to 1,
    // while tags 24 and 1 themselves map to nothing. 100, 111, 121 and 131 sit at the edges of
    // mapped ranges; 99, 112 and 132 sit just outside.
    const Case cases[] = {
        {ControlTag::midiDeviceOut, 24},
        {ControlTag::profileGeneral, 1},
        {ControlTag::profilePlucked, 1},
        {3, 3},
        {4, 4},
        {6, 6},
        {13, 13},
        {18, 18},
        {20, 20},
        {21, 21},
        {23, 23},
        {100, 100},
        {111, 111},
        {121, 121},
        {131, 131},
        {19, -1}, // the chord parameter: no control carries it
        {24, -1},
        {1, -1},
        {99, -1},
        {112, -1},
        {132, -1},
        {ControlTag::more, -1},
        {ControlTag::back, -1},
        {ControlTag::makerLink, -1},
        {ControlTag::supportLink, -1},
        {ControlTag::percussionPreview, -1},
        {ControlTag::scalePrevious, -1},
        {ControlTag::scaleName, -1},
        {ControlTag::scaleNext, -1},
        {ControlTag::chordPrevious, -1},
        {1204, -1},
        {ControlTag::chordNext, -1},
        {-1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(tagToParameter(c.tag), c.parameter);
        handler->clear();
        editor->beginEdit(c.tag);
        editor->endEdit(c.tag);
        // The cast is used only when the parameter is non-negative; for -1 the expected bracket is
        // empty.
        const auto id = static_cast<Vst::ParamID>(c.parameter);
        const std::vector<Edit> bracket =
            c.parameter >= 0 ? std::vector<Edit>{begin(id), end(id)} : std::vector<Edit>{};
        EXPECT_EQ(edits(), bracket);
    }
}

// Each case operates one control and checks the exact edit sequence the host sees, including edits
// the editor nests for interlocked parameters, and the values the controller ends up with.
TEST_F(EditorControls, AControlsValueReachesTheHostWithWhatTheInterlocksMoved) {
    struct Case {
        const char* name;
        // Setup run before records are cleared, so edits made here are never compared.
        std::function<void()> before;
        int32 tag;
        float reported;
        std::vector<Edit> expected;
        // Only the listed parameters are checked; an empty map checks nothing beyond the edits.
        std::map<ParamId, double> after;
    };
    const auto none = [] {};
    // Stepped values round to the nearest step: MAX with 12 steps has 11 intervals, and 0.52 × 11
    // = 5.72 becomes 6/11; STAB with 4 steps gives 0.5 × 3 = 1.5, which becomes 2/3. Interlock
    // edits are nested inside the operated parameter's gesture, except for the chord button and
    // GENERAL, which complete their switch-off before their own perform.
    const Case cases[] = {
        {"MAX rounds to its 12 steps",
         none,
         tagOf(ParamId::maximumPolyphony),
         0.52f,
         {begin(ParamId::maximumPolyphony), perform(ParamId::maximumPolyphony, 6.0 / 11),
          end(ParamId::maximumPolyphony)},
         {{ParamId::maximumPolyphony, 6.0 / 11}}},
        {"STAB rounds to its 4 steps",
         none,
         tagOf(ParamId::stability),
         0.5f,
         {begin(ParamId::stability), perform(ParamId::stability, 2.0 / 3), end(ParamId::stability)},
         {{ParamId::stability, 2.0 / 3}}},
        {"HQ POLY is on from one half",
         none,
         tagOf(ParamId::highQualityPolyphony),
         0.5f,
         {begin(ParamId::highQualityPolyphony), perform(ParamId::highQualityPolyphony, 1.0),
          end(ParamId::highQualityPolyphony)},
         {{ParamId::highQualityPolyphony, 1.0}}},
        {"SHFT tells the host the step the controller stored",
         none,
         tagOf(ParamId::shiftOctave),
         0.6f,
         {begin(ParamId::shiftOctave), perform(ParamId::shiftOctave, 0.5), end(ParamId::shiftOctave)},
         {{ParamId::shiftOctave, 0.5}}},
        {"the threshold knob",
         none,
         tagOf(ParamId::inputThreshold),
         0.25f,
         {begin(ParamId::inputThreshold), perform(ParamId::inputThreshold, 0.25), end(ParamId::inputThreshold)},
         {{ParamId::inputThreshold, 0.25}}},
        {"a pitch-class segment", none, 103, 0.f, {begin(103), perform(103, 0.0), end(103)}, {}},
        {"LOW above HIGH moves HIGH",
         [this] { set(ParamId::inputMaximum, 1.0 / 3); },
         tagOf(ParamId::inputMinimum),
         2.f / 3,
         {begin(ParamId::inputMinimum), perform(ParamId::inputMinimum, 2.0 / 3), begin(ParamId::inputMaximum),
          perform(ParamId::inputMaximum, 2.0 / 3), end(ParamId::inputMaximum), end(ParamId::inputMinimum)},
         {{ParamId::inputMinimum, 2.0 / 3}, {ParamId::inputMaximum, 2.0 / 3}}},
        {"HIGH below LOW moves LOW",
         [this] { set(ParamId::inputMinimum, 2.0 / 3); },
         tagOf(ParamId::inputMaximum),
         0.f,
         {begin(ParamId::inputMaximum), perform(ParamId::inputMaximum, 0.0), begin(ParamId::inputMinimum),
          perform(ParamId::inputMinimum, 0.0), end(ParamId::inputMinimum), end(ParamId::inputMaximum)},
         {{ParamId::inputMinimum, 0.0}}},
        {"LOW below HIGH leaves HIGH alone",
         none,
         tagOf(ParamId::inputMinimum),
         1.f / 3,
         {begin(ParamId::inputMinimum), perform(ParamId::inputMinimum, 1.0 / 3), end(ParamId::inputMinimum)},
         {{ParamId::inputMaximum, 1.0}}},
        {"PERC switches Polyphony off",
         [this] { set(ParamId::polyphony, 1.0); },
         tagOf(ParamId::percussion),
         1.f,
         {begin(ParamId::percussion), perform(ParamId::percussion, 1.0), begin(ParamId::polyphony),
          perform(ParamId::polyphony, 0.0), end(ParamId::polyphony), end(ParamId::percussion)},
         {{ParamId::percussion, 1.0}, {ParamId::polyphony, 0.0}}},
        {"POLY switches Chord enabled off",
         [this] { set(ParamId::chordEnabled, 1.0); },
         tagOf(ParamId::polyphony),
         1.f,
         {begin(ParamId::polyphony), perform(ParamId::polyphony, 1.0), begin(ParamId::chordEnabled),
          perform(ParamId::chordEnabled, 0.0), end(ParamId::chordEnabled), end(ParamId::polyphony)},
         {{ParamId::polyphony, 1.0}, {ParamId::chordEnabled, 0.0}}},
        {"the chord button switches Polyphony off first",
         [this] { set(ParamId::polyphony, 1.0); },
         tagOf(ParamId::chordEnabled),
         1.f,
         std::vector<Edit>{begin(ParamId::chordEnabled)} + complete(ParamId::polyphony, 0.0) +
             std::vector<Edit>{perform(ParamId::chordEnabled, 1.0), end(ParamId::chordEnabled)},
         {{ParamId::polyphony, 0.0}, {ParamId::chordEnabled, 1.0}}},
        {"the chord button off leaves Polyphony",
         none,
         tagOf(ParamId::chordEnabled),
         0.f,
         {begin(ParamId::chordEnabled), perform(ParamId::chordEnabled, 0.0), end(ParamId::chordEnabled)},
         {{ParamId::chordEnabled, 0.0}}},
        {"PLUCKED selects its profile",
         none,
         ControlTag::profilePlucked,
         1.f,
         {begin(ParamId::inputProfile), perform(ParamId::inputProfile, 1.0), end(ParamId::inputProfile)},
         {{ParamId::inputProfile, 1.0}}},
        {"GENERAL while Percussion is on leaves percussion first",
         [this] {
             set(ParamId::inputProfile, 1.0);
             set(ParamId::percussion, 1.0);
         },
         ControlTag::profileGeneral,
         1.f,
         std::vector<Edit>{begin(ParamId::inputProfile)} + complete(ParamId::percussion, 0.0) +
             std::vector<Edit>{perform(ParamId::inputProfile, 0.0), end(ParamId::inputProfile)},
         {{ParamId::inputProfile, 0.0}, {ParamId::percussion, 0.0}}},
        {"the selected profile stays",
         [this] { set(ParamId::inputProfile, 1.0); },
         ControlTag::profilePlucked,
         0.f,
         {begin(ParamId::inputProfile), end(ParamId::inputProfile)},
         {{ParamId::inputProfile, 1.0}}},
        {"PERC stays on",
         [this] { set(ParamId::percussion, 1.0); },
         tagOf(ParamId::percussion),
         0.f,
         {begin(ParamId::percussion), end(ParamId::percussion)},
         {{ParamId::percussion, 1.0}}},
        {"a tag without a parameter", none, 1204, 1.f, {}, {}},
    };
    // Puts the interlocked parameters back to a known state before each case, so no case inherits
    // another's values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(ParamId::inputMinimum, 0.0);
        set(ParamId::inputMaximum, 1.0);
        set(ParamId::percussion, 0.0);
        set(ParamId::polyphony, 0.0);
        set(ParamId::chordEnabled, 0.0);
        set(ParamId::inputProfile, 0.0);
        c.before();
        // Cleared after before() so that its setup writes are not counted as the editor's edits.
        clearRecords();
        const auto control = operate(c.tag, c.reported);
        EXPECT_EQ(edits(), c.expected);
        for (const auto& [id, expected] : c.after) {
            EXPECT_DOUBLE_EQ(value(id), expected) << toParamID(id);
        }
        // No control in these cases should send the processor anything.
        EXPECT_TRUE(messages().empty());
    }
}

// Reporting 0 to a label that stays selected (PERC already on, GENERAL) leaves the control itself
// showing 1, so the user sees it lit again.
TEST_F(EditorControls, ALabelThatStaysSelectedShowsItselfLitAgain) {
    set(ParamId::percussion, 1.0);
    EXPECT_EQ(operate(tagOf(ParamId::percussion), 0.f)->getValue(), 1.f);
    set(ParamId::percussion, 0.0);
    EXPECT_EQ(operate(ControlTag::profileGeneral, 0.f)->getValue(), 1.f);
}

// The chord parameter has rows 0 to 65 normalized by 65. Next from 65 wraps to 0 and previous from
// 0 wraps to 65 (1.0); from row 10 the arrows give 11/65 or 9/65. Each click's release adds no
// edit.
TEST_F(EditorControls, TheChordArrowsStepOneRowAndWrap) {
    struct Case {
        int row;
        int32 tag;
        double written;
    };
    for (const Case& c : {Case{65, ControlTag::chordNext, 0.0}, Case{0, ControlTag::chordPrevious, 1.0},
                          Case{10, ControlTag::chordNext, 11.0 / 65}, Case{10, ControlTag::chordPrevious, 9.0 / 65}}) {
        SCOPED_TRACE(c.row);
        set(ParamId::chord, c.row / 65.0);
        clearRecords();
        click(c.tag);
        EXPECT_EQ(edits(), complete(ParamId::chord, c.written));
        EXPECT_DOUBLE_EQ(value(ParamId::chord), c.written);
    }
}

TEST_F(EditorControls, TheScaleArrowsOnlyChooseAndTheNameAppliesEachPitchClassAsAnEdit) {
    // Expected sequence when a scale is applied: one complete edit per pitch class 100 to 111 in
    // order, with 1.0 where bit i of the mask is set.
    const auto applied = [this](unsigned mask) {
        std::vector<Edit> expected;
        for (int i = 0; i < 12; ++i) {
            expected = expected + complete(static_cast<ParamId>(100 + i), ((mask >> i) & 1U) ? 1.0 : 0.0);
        }
        return expected;
    };
    // The arrows only change which scale is chosen; nothing reaches the host until the name is
    // clicked.
    click(ControlTag::scalePrevious); // from "MAJOR" back to "LOCRIAN"
    EXPECT_TRUE(edits().empty());
    click(ControlTag::scaleName);
    // LOCRIAN: 0, 1, 3, 5, 6, 8 and 10 on.
    EXPECT_EQ(edits(), applied(0b0101'0110'1011));
    for (int i = 0; i < 12; ++i) {
        // 0x56B is the same mask as 0b0101'0110'1011, so the controller holds exactly what the
        // host was told.
        EXPECT_EQ(value(toParamID(ParamId::enablePitchClassFirst, i)), ((0x56B >> i) & 1) ? 1.0 : 0.0) << i;
    }

    handler->clear();
    click(ControlTag::scaleNext); // wraps to "MAJOR"
    click(ControlTag::scaleNext); // "MAJOR PENTATONIC"
    EXPECT_TRUE(edits().empty());
    // Reverts the choice without applying it, so the name click that follows applies 0xAB5 (bits
    // 0, 2, 4, 5, 7, 9 and 11).
    editor->scaleSecondaryAction(); // back to "MAJOR", nothing applied
    EXPECT_TRUE(edits().empty());
    click(ControlTag::scaleName);
    EXPECT_EQ(edits(), applied(0xAB5));
}

TEST_F(EditorControls, TheMidiToggleSwitchesOffOnlyARunningDevice) {
    struct Case {
        int64 status;
        int64 enabled;
    };
    // Only status 1 leads to a request to disable (enabled=0); statuses 0, 2, 3 and 4 all request
    // enabling.
    for (const Case& c : {Case{1, 0}, Case{0, 1}, Case{2, 1}, Case{3, 1}, Case{4, 1}}) {
        SCOPED_TRACE(c.status);
        reportStatus(c.status);
        // The peer's answer matches the request, so the value performed to the host is the one the
        // processor confirmed.
        peer->replyStatus = c.enabled == 1 ? 1 : 0;
        clearRecords();
        operate(ControlTag::midiDeviceOut, 1.f);
        EXPECT_EQ(messages(), std::vector<std::string>{"qvl.midi.set enabled=" + std::to_string(c.enabled)});
        // The host hears the value that follows the processor's answer.
        EXPECT_EQ(edits(), (std::vector<Edit>{begin(ParamId::midiDeviceOut),
                                              perform(ParamId::midiDeviceOut, static_cast<double>(c.enabled)),
                                              end(ParamId::midiDeviceOut)}));
    }
}

// Outside preview, a pad click starts recording if the pad is unlearned, otherwise flips its
// enable. Inside preview, a learned pad is auditioned and an unlearned one does nothing; every
// case still brackets the pad's tag.
TEST_F(EditorControls, APadClickRecordsFlipsOrAuditionsThePad) {
    set(ParamId::percussion, 1.0);
    learnPads(0b0000'0000'0110); // pads 1 and 2
    set(percussionEnableID(1), 0.0);
    set(percussionEnableID(2), 1.0);
    struct Case {
        const char* name;
        int pad;
        std::vector<Edit> expected;
        std::vector<std::string> sent;
    };
    // Pad tags are 120 plus the pad index.
    const int32 pad1 = 121, pad2 = 122, pad3 = 123;
    const Case outside[] = {
        {"an unlearned pad starts recording", 3, {begin(pad3), end(pad3)}, {"qvl.percussion command=4"}},
        {"an enabled pad is switched off", 2, {begin(pad2), perform(pad2, 0.0), end(pad2)}, {}},
        {"a disabled pad is switched on", 1, {begin(pad1), perform(pad1, 1.0), end(pad1)}, {}},
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(c.name);
        clearRecords();
        operate(120 + c.pad, 1.f); // the segment's own toggle does not matter
        EXPECT_EQ(edits(), c.expected);
        EXPECT_EQ(messages(), c.sent);
    }
    // Recording pad 3 leaves the recording parameter at 4/12, one more than the pad index. No
    // performEdit for it appears in the host's record.
    EXPECT_DOUBLE_EQ(value(ParamId::recordingPercussionSound), 4.0 / 12);
    EXPECT_EQ(value(ParamId::recordedPercussionExamples), 0.0);
    EXPECT_EQ(value(percussionEnableID(2)), 0.0);
    EXPECT_EQ(value(percussionEnableID(1)), 1.0);

    set(ParamId::recordingPercussionSound, 0.0);
    // Recording is cleared first, because the preview test below shows preview does not start
    // while a recording runs.
    operate(ControlTag::percussionPreview, 1.f);
    const Case inPreview[] = {
        {"a learned pad is auditioned", 2, {begin(pad2), end(pad2)}, {"qvl.percussion.play slot=2"}},
        {"an unlearned pad does nothing", 3, {begin(pad3), end(pad3)}, {}},
    };
    for (const Case& c : inPreview) {
        SCOPED_TRACE(c.name);
        clearRecords();
        // The segment reports 0 here and 1 outside; the editor acts on the pad either way.
        operate(120 + c.pad, 0.f);
        EXPECT_EQ(edits(), c.expected);
        EXPECT_EQ(messages(), c.sent);
    }
}

TEST_F(EditorControls, ThePreviewSegmentNeedsALearnedPadAndNoRecording) {
    set(ParamId::percussion, 1.0);
    // With only pad 0 learned, preview is refused and the control is put back to 0.
    learnPads(0b1); // pad 0 alone cannot be previewed
    clearRecords();
    EXPECT_EQ(operate(ControlTag::percussionPreview, 1.f)->getValue(), 0.f);
    EXPECT_TRUE(messages().empty());

    learnPads(0b1000'0000'0000);
    set(ParamId::recordingPercussionSound, 2.0 / 12);
    operate(ControlTag::percussionPreview, 1.f);
    EXPECT_TRUE(messages().empty());

    set(ParamId::recordingPercussionSound, 0.0);
    set(ParamId::detectedPercussionSound, 5.0 / 11);
    // Starting preview clears the detected sound on the controller and sends play slot=-3;
    // stopping it sends slot=-1, with no host edits either way.
    operate(ControlTag::percussionPreview, 1.f);
    EXPECT_EQ(value(ParamId::detectedPercussionSound), 0.0);
    operate(ControlTag::percussionPreview, 0.f);
    EXPECT_EQ(messages(), (std::vector<std::string>{"qvl.percussion.play slot=-3", "qvl.percussion.play slot=-1"}));
    EXPECT_TRUE(edits().empty());

    // Closing the editor stops a running preview once.
    operate(ControlTag::percussionPreview, 1.f);
    peer->messages.clear();
    // The second close sends nothing, since the first already stopped the preview.
    editor->close();
    editor->close();
    EXPECT_EQ(messages(), std::vector<std::string>{"qvl.percussion.play slot=-1"});
}

TEST_F(EditorControls, SecondaryActionsResetCancelOrForget) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> action;
        std::vector<Edit> expected;
        std::vector<std::string> sent;
        // Defaults to no extra check; only the pad-forgetting case uses it.
        std::function<void()> check = [] {};
    };
    const auto perc = [this] { set(ParamId::percussion, 1.0); };
    // A segment reset writes every pitch class to its default, in order, even when only one (pitch
    // class 4) differed.
    std::vector<Edit> allPitchClasses;
    for (int i = 0; i < 12; ++i) {
        const auto id = static_cast<ParamId>(100 + i);
        allPitchClasses = allPitchClasses + complete(id, defaultOf(id));
    }
    // Segment 0 is the preview segment; cancelling a recording sends command=0, and forgetting pad
    // 3 sends command=-4 while its enable drops to 0 on the controller with no host edit.
    // profileSecondaryAction(0) resets the profile and (2) resets Percussion.
    const Case cases[] = {
        {"a segment resets every pitch class",
         [this] { set(toParamID(ParamId::enablePitchClassFirst, 4), 0.0); },
         [this] { editor->segmentSecondaryAction(7); },
         allPitchClasses,
         {}},
        {"a segment cancels the running recording",
         [this] {
             set(ParamId::percussion, 1.0);
             set(ParamId::recordingPercussionSound, 3.0 / 12);
         },
         [this] { editor->segmentSecondaryAction(5); },
         {},
         {"qvl.percussion command=0"}},
        {"a segment forgets its pad",
         perc,
         [this] { editor->segmentSecondaryAction(3); },
         {},
         {"qvl.percussion command=-4"},
         [this] { EXPECT_EQ(value(percussionEnableID(3)), 0.0); }}, // on the controller only
        {"the preview segment forgets nothing", perc, [this] { editor->segmentSecondaryAction(0); }, {}, {}},
        {"GENERAL resets the profile, not Percussion",
         [this] {
             set(ParamId::inputProfile, 1.0);
             set(ParamId::percussion, 1.0);
         },
         [this] { editor->profileSecondaryAction(0); },
         complete(ParamId::inputProfile, defaultOf(ParamId::inputProfile)),
         {}},
        {"PERC resets Percussion",
         perc,
         [this] { editor->profileSecondaryAction(2); },
         complete(ParamId::percussion, 0.0),
         {}},
        {"a grid control resets its parameter",
         [this] { set(ParamId::maximumPolyphony, 0.0); },
         [this] { editor->gridSecondaryAction(tagOf(ParamId::maximumPolyphony)); },
         complete(ParamId::maximumPolyphony, defaultOf(ParamId::maximumPolyphony)),
         {}},
        {"the MIDI toggle asks for the device",
         [this] { reportStatus(1); },
         [this] { editor->gridSecondaryAction(ControlTag::midiDeviceOut); },
         {},
         {"qvl.midi.set enabled=1"}},
        {"the threshold knob resets",
         [this] { set(ParamId::inputThreshold, 0.9); },
         [this] { editor->thresholdSecondaryAction(); },
         complete(ParamId::inputThreshold, defaultOf(ParamId::inputThreshold)),
         {}},
        {"a chord button resets chord and its switch",
         [this] {
             set(ParamId::chord, 10.0 / 65);
             set(ParamId::chordEnabled, 1.0);
         },
         [this] { editor->chordSecondaryAction(); },
         complete(ParamId::chord, 0.0) + complete(ParamId::chordEnabled, 0.0),
         {}},
    };
    // Common base for each case: Percussion off, no recording, and pads 1 to 11 learned and
    // enabled, so each action has something to reset, cancel or forget.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(ParamId::percussion, 0.0);
        set(ParamId::recordingPercussionSound, 0.0);
        learnPads(0b1111'1111'1110);
        for (int pad = 1; pad <= 11; ++pad) {
            set(percussionEnableID(pad), 1.0);
        }
        c.before();
        clearRecords();
        c.action();
        EXPECT_EQ(edits(), c.expected);
        EXPECT_EQ(messages(), c.sent);
        c.check();
    }
}

TEST_F(EditorControls, TheAboutButtonsAndLinksActOnThePress) {
    // The frame must be built for the about state to exist. Each about control acts only when
    // pressed (value 1); a report of 0 changes nothing.
    EditorTestAccess::buildFrame(*editor);
    operate(ControlTag::more, 0.f);
    EXPECT_FALSE(EditorTestAccess::aboutOpen(*editor));
    operate(ControlTag::more, 1.f);
    EXPECT_TRUE(EditorTestAccess::aboutOpen(*editor));
    operate(ControlTag::back, 0.f);
    EXPECT_TRUE(EditorTestAccess::aboutOpen(*editor));
    operate(ControlTag::back, 1.f);
    EXPECT_FALSE(EditorTestAccess::aboutOpen(*editor));

    // Each click is a press and a release, yet each link is recorded once.
    click(ControlTag::makerLink);
    click(ControlTag::supportLink);
    EXPECT_EQ(openedLinks, (std::vector<std::string>{"https://quorvel.com", qvl::plugin::kSupportMailLink}));
}

// After close, controls reach neither the host, the processor nor the link opener, even when
// operated with values that otherwise act.
TEST_F(EditorControls, AClosedEditorIgnoresItsControls) {
    editor->close();
    clearRecords();
    operate(tagOf(ParamId::maximumPolyphony), 1.f);
    click(ControlTag::chordNext);
    click(ControlTag::makerLink);
    operate(ControlTag::midiDeviceOut, 1.f);
    EXPECT_TRUE(handler->callsOf(Kind::performEdit).empty());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(openedLinks.empty());
}

} // namespace
