#pragma once
// CRTDEMO.EXE, a small program that shows the screen unit at work before the dialogs exist:
// coloured windows, wrapping and scrolling, the keys read (mouse-made ones included) and the
// mouse position. Not one of the suite's programs and in no demo menu.

#include "platform/dos/program.h"

namespace crt_demo {

constexpr const char* kFileName = "CRTDEMO.EXE";

// Its registry entry (image with the screen unit's stubs).
dos::ProgramEntry Entry();

}  // namespace crt_demo
