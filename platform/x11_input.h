#pragma once

// Pointer and key input from an X11 window, decoded from the X protocol.

#include <cstdint>

namespace qvl::platform {

enum class PointerButton { none, left, middle, right, wheelUp, wheelDown, wheelLeft, wheelRight };

struct InputModifiers {
    bool shift{false};
    bool control{false};
    bool alt{false};
    bool super{false};
};

struct PointerEvent {
    double x{0}; // window pixels
    double y{0};
    PointerButton button{PointerButton::none}; // the one pressed or released
    bool leftHeld{false};
    bool middleHeld{false};
    bool rightHeld{false};
    InputModifiers modifiers;
};

enum class NamedKey {
    none,
    back,
    tab,
    enter,
    keypadEnter,
    escape,
    space,
    home,
    end,
    left,
    up,
    right,
    down,
    pageUp,
    pageDown,
    insert,
    deleteKey
};

struct KeyEvent {
    bool down{true};
    NamedKey key{NamedKey::none};
    char32_t character{0}; // the Unicode character typed, 0 for none
    InputModifiers modifiers;
    bool repeat{false}; // a press made by the key's auto-repeat while it is held
};

} // namespace qvl::platform
