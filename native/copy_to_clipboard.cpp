#include <cstring>

#include "native/services.h"
#include "platform/clipboard.h"
#include "platform/global_memory.h"
#include "support/errors.h"

bool services::copyToClipboard(std::string_view text) {
    HWND owner = GetActiveWindow();
    std::size_t n = text.size();
    if (!OpenClipboard(owner)) {
        traceMessage("the clipboard is held open by another program", "");
        return false;
    }
    EmptyClipboard();
    // Windows takes only a movable block for the clipboard.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, n + 1);
    if (block == nullptr) {
        CloseClipboard();
        return false;
    }
    auto* bytes = static_cast<char*>(GlobalLock(block));
    std::memcpy(bytes, text.data(), n);
    bytes[n] = '\0';
    GlobalUnlock(block);
    // Once taken, the block is the clipboard's; a refused one is still ours.
    bool taken = SetClipboardData(CF_TEXT, block) != nullptr;
    if (!taken) {
        GlobalFree(block);
        traceMessage("the clipboard refused the text", "");
    }
    // Closing hands the text to the desktop's clipboard where that is a
    // program of its own (Linux): the text is there only if that worked.
    if (!CloseClipboard()) {
        if (taken) {
            desktop_clipboard::Problem problem = desktop_clipboard::lastDesktopProblem();
            traceMessage(problem.text, problem.tool);
        }
        return false;
    }
    return taken;
}
