// On Windows these are the platform's own services.
#pragma once

#include "platform/win_types.h"

namespace desktop_clipboard {

// Why a CloseClipboard gave FALSE, in the terms the Linux stand-in uses;
// Windows keeps no more than its error code.
struct Problem {
    const char* text = "";
    const char* tool = "";
};
inline Problem lastDesktopProblem() { return {"Windows could not close the clipboard", ""}; }

}  // namespace desktop_clipboard
