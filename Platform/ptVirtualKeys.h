// The Windows virtual-key codes the engine itself tests (the scripts pass
// their own numbers). VirtualKeyFromSdl (ptWindow.h) maps SDL keys to these.
#pragma once

namespace Platform {

constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr int kVkAlt = 0x12;
constexpr int kVkCapital = 0x14;
constexpr int kVkSpace = 0x20;
constexpr int kVkPageUp = 0x21;
constexpr int kVkPageDown = 0x22;
constexpr int kVkPrintScreen = 0x2C;
constexpr int kVkZ = 0x5A;
// Side-specific codes: in the key state only, never in key events.
constexpr int kVkLShift = 0xA0;
constexpr int kVkRShift = 0xA1;
constexpr int kVkLAlt = 0xA4;
constexpr int kVkRAlt = 0xA5;

} // namespace Platform
