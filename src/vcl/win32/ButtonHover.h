// How a push button hears of the pointer resting on it. Private to the
// toolkit's Win32 files.
#pragma once

#include <windows.h>

namespace vcl::detail {

// A themed button asks to hear of the pointer's hover after 1 ms. Wine
// watches every window it tracks on a timer of that period (at least 10 ms)
// until the pointer leaves, so a pointer resting on a button (START, after
// the click) wakes the program about a hundred times a second for as long
// as it rests there. With this, the button is shown hot as soon as the
// pointer enters and the pointer's leave is watched at the system's hover
// time instead (on Windows the leave is reported at once either way).
void TrackButtonHoverCalmly(HWND Button);

}  // namespace vcl::detail
