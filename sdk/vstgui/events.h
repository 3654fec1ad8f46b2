/*
 * Bit flags for mouse buttons and modifiers, which CButtonState keeps in one integer and splits by
 * mask. Also the results a mouse handler returns, and a keyboard event made of a virtual key, a
 * character and its own separate set of modifier bits.
 */
#pragma once

// Mouse buttons with modifiers, mouse and wheel results, and keyboard events.

#include <cstdint>

namespace VSTGUI {

enum CButton : std::int32_t {
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kButton4 = 1 << 8,
    kButton5 = 1 << 9,
    kDoubleClick = 1 << 10,
};

class CButtonState {
public:
    // Not explicit, so a flag combination such as kLButton | kShift passes wherever a CButtonState
    // is expected.
    constexpr CButtonState(std::int32_t s = 0) : state(s) {} // NOLINT: flags convert freely

    constexpr std::int32_t operator()() const { return state; }
    constexpr std::int32_t getButtonState() const {
        // The double-click bit and every modifier are masked out: kLButton | kShift | kDoubleClick
        // gives kLButton alone.
        return state & (kLButton | kMButton | kRButton | kButton4 | kButton5);
    }
    // Only the four modifier bits survive; buttons and the double-click bit drop out.
    constexpr std::int32_t getModifierState() const { return state & (kShift | kControl | kAlt | kApple); }
    constexpr bool isLeftButton() const { return (state & kLButton) != 0; }
    constexpr bool isRightButton() const { return (state & kRButton) != 0; }
    constexpr bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    friend constexpr bool operator==(const CButtonState&, const CButtonState&) = default;

private:
    std::int32_t state;
};

enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled,
    kMouseEventNotHandled,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
    kMouseMoveEventHandledButDontNeedMoreEvents,
};

enum CMouseWheelAxis { kMouseWheelAxisX = 0, kMouseWheelAxisY };

enum class VirtualKey : std::uint32_t {
    None = 0,
    Back,
    Tab,
    Clear,
    Return,
    Pause,
    Escape,
    Space,
    Next,
    End,
    Home,
    Left,
    Up,
    Right,
    Down,
    PageUp,
    PageDown,
    Select,
    Print,
    Enter,
    Snapshot,
    Insert,
    Delete,
    Help,
};

// These values differ from the CButton modifier bits, so one set cannot be cast into the other by
// value.
enum class ModifierKey : std::uint32_t {
    Shift = 1 << 0,
    Alt = 1 << 1,
    Control = 1 << 2,
    Super = 1 << 3,
};

class Modifiers {
public:
    constexpr Modifiers() = default;
    // True when the key is among others, unlike is below.
    constexpr bool has(ModifierKey key) const { return (data & static_cast<std::uint32_t>(key)) != 0; }
    constexpr bool empty() const { return data == 0; }
    // Exact match: with Shift and Control added, has(Shift) is true but is(Shift) is false.
    constexpr bool is(ModifierKey key) const { return data == static_cast<std::uint32_t>(key); }
    constexpr void add(ModifierKey key) { data |= static_cast<std::uint32_t>(key); }
    constexpr void clear() { data = 0; }

private:
    std::uint32_t data{0};
};

enum class EventType { KeyDown, KeyUp };

// A key press or release. The character is the Unicode code point typed (0 for keys
// such as the arrows, which carry a virtual key instead).
struct KeyboardEvent {
    EventType type{EventType::KeyDown};
    char32_t character{0};
    VirtualKey virt{VirtualKey::None};
    Modifiers modifiers;
    bool isRepeat{false};
    bool consumed{false};
};

} // namespace VSTGUI
