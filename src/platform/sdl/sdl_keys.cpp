// The scancode to virtual-key table.
#include "platform/sdl/sdl_keys.h"

#include <array>

#include <SDL.h>

namespace vx::platform::sdl {

namespace {

// One fixed mapping from an SDL scancode to the virtual-key code the engine reports.
struct KeyPair {
    SDL_Scancode scancode;
    int32_t virtual_key;
};

// clang-format off
constexpr KeyPair kNamedKeys[] = {
    {SDL_SCANCODE_BACKSPACE, 8},   {SDL_SCANCODE_TAB, 9},        {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},   {SDL_SCANCODE_PAUSE, 19},     {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},     {SDL_SCANCODE_SPACE, 32},     {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},   {SDL_SCANCODE_END, 35},       {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},       {SDL_SCANCODE_UP, 38},        {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},       {SDL_SCANCODE_PRINTSCREEN, 44}, {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},     {SDL_SCANCODE_LGUI, 91},      {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_PLUS, 107}, {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110}, {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_LSHIFT, 160},    {SDL_SCANCODE_RSHIFT, 161},   {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_RCTRL, 163},     {SDL_SCANCODE_LALT, 164},     {SDL_SCANCODE_RALT, 165},
    {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_EQUALS, 187},   {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_MINUS, 189},     {SDL_SCANCODE_PERIOD, 190},   {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},     {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_NONUSBACKSLASH, 226}, {SDL_SCANCODE_INTERNATIONAL1, 226},
};
// clang-format on

std::array<int32_t, SDL_NUM_SCANCODES> BuildTable() {
    // Zero-filled, so every scancode not set below maps to 0, the "no key" answer.
    std::array<int32_t, SDL_NUM_SCANCODES> table{};
    for (int32_t i = 0; i < 26; ++i) {
        // Scancodes A to Z are consecutive, so A+i gets 'A'+i, from 65 to 90.
        table[SDL_SCANCODE_A + i] = 'A' + i;
    }
    // In SDL's order the 0 key comes after 9, so it is set on its own and the loop covers 1 to 9.
    // For example, SDL_SCANCODE_1+2 is the 3 key and gets '3'. The keypad works the same way: KP_0
    // follows KP_9, and KP_3 gets 97+2 = 99.
    table[SDL_SCANCODE_0] = '0';
    for (int32_t i = 0; i < 9; ++i) {
        table[SDL_SCANCODE_1 + i] = '1' + i;
        table[SDL_SCANCODE_KP_1 + i] = 97 + i; // numeric pad 1..9
    }
    table[SDL_SCANCODE_KP_0] = 96;
    // F1 to F12 and F13 to F24 are two separate consecutive runs: F1 gets 112, F13 gets 124 and
    // F24 gets 135.
    for (int32_t i = 0; i < 12; ++i) {
        table[SDL_SCANCODE_F1 + i] = 112 + i;
        table[SDL_SCANCODE_F13 + i] = 124 + i;
    }
    // Applied last, so a named entry wins over the ranges above. Several scancodes may share one
    // code, such as both Return keys giving 13.
    for (const KeyPair& pair : kNamedKeys) {
        table[pair.scancode] = pair.virtual_key;
    }
    return table;
}

} // namespace

int32_t VirtualKeyOfScancode(int32_t scancode) {
    // Built once, on the first call. C++ runs this initialisation only once even when first calls
    // come from several threads at the same time.
    static const std::array<int32_t, SDL_NUM_SCANCODES> table = BuildTable();
    // A negative or too large scancode answers 0 instead of indexing outside the table.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return table[static_cast<std::size_t>(scancode)];
}

} // namespace vx::platform::sdl
