#include <cstring>

#include "native/services.h"
#include "platform/clipboard.h"
#include "platform/global_memory.h"

bool services::copyToClipboard(std::string_view text) {
    HWND owner = GetActiveWindow();
    std::size_t n = text.size();
    if (!OpenClipboard(owner)) return false;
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
    if (SetClipboardData(CF_TEXT, block) == nullptr) GlobalFree(block);
    CloseClipboard();
    return true;
}
