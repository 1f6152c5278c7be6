// The clipboard: one per process, with the rules of the Windows clipboard
// that callers rely on. While another owner holds it open it cannot be
// opened. EmptyClipboard frees what it held and makes the opener its owner.
// SetClipboardData takes the global-memory block: from then on the clipboard
// frees it (when it is emptied or the format is set again), never the caller;
// a refused block stays the caller's.
//
// The clipboard that counts is the desktop's: the text set as CF_TEXT is
// handed to it at CloseClipboard, up to its first zero byte: wl-copy under
// Wayland (WAYLAND_DISPLAY), else or when that fails xclip or else xsel
// under X11 (DISPLAY). The tool is started without a shell and gets the text
// on its standard input; it keeps serving the text after this process ends.
// The hand-off waits at most a few seconds. CloseClipboard gives FALSE when
// no tool took the text (no desktop session, no tool installed, a tool that
// failed or hung); the text stays in this process's clipboard all the same.
#pragma once

#include "platform/win_types.h"

constexpr UINT CF_TEXT = 1;

// The window of this process that has the focus. The process has one.
HWND GetActiveWindow();
BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
// The block on success, null when refused: the clipboard is not open, or it
// was opened without an owner, or the block is not a global-memory block.
HANDLE SetClipboardData(UINT format, HANDLE data);
// While the clipboard is open: the block held in that format, or null.
HANDLE GetClipboardData(UINT format);
// The clipboard is closed whatever the result.
BOOL CloseClipboard();

namespace desktop_clipboard {

// Why the calling thread's last CloseClipboard gave FALSE: a text, and the
// tool it concerns (empty when none).
struct Problem {
    const char* text = "";
    const char* tool = "";
};
Problem lastDesktopProblem();

}  // namespace desktop_clipboard

#ifdef VORN_TEST_HOOKS
// The test build of the platform plays the clipboard's other users.
namespace clipboard_testing {

// Another program's window opens the clipboard and holds it open until
// releaseOtherOwner.
void holdOpenByOtherOwner();
void releaseOtherOwner();
// Blocks the clipboard holds now.
int heldBlocks();

}  // namespace clipboard_testing
#endif
