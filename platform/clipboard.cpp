#include "platform/clipboard.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/fault.h"
#include "platform/global_memory.h"
#include "platform/process_start.h"
#include "platform/text.h"

namespace {

constexpr int formatSlots = 16;
constexpr int handOffTimeoutMs = 5000;

struct Entry {
    UINT format;
    HGLOBAL block;
};

// One clipboard for all the process's threads, as on Windows: it is open for
// one thread at a time, and the lock keeps its state whole between them.
struct Clipboard {
    bool open = false;
    HWND openedBy = nullptr;
    std::thread::id openedOn;
    bool otherOwnerHolds = false;
    HWND owner = nullptr;
    bool textChanged = false;
    Entry entries[formatSlots] = {};
};

Clipboard clipboard;
std::mutex clipboardLock;

// The clipboard is open, and by the calling thread.
bool openHere() { return clipboard.open && clipboard.openedOn == std::this_thread::get_id(); }

// Stands for the program's main window; its address is its handle.
char activeWindow;

Entry* entryFor(UINT format) {
    for (Entry& entry : clipboard.entries)
        if (entry.block != nullptr && entry.format == format) return &entry;
    return nullptr;
}

Entry* freeEntry() {
    for (Entry& entry : clipboard.entries)
        if (entry.block == nullptr) return &entry;
    return nullptr;
}

bool present(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

using Command = soft::List<soft::Text>;

// The desktop's own tool for its clipboard, with its arguments.
Command desktopTool() {
    if (present("WAYLAND_DISPLAY")) {
        soft::Text tool = process::findProgram("wl-copy");
        if (!tool.empty()) return {tool, "--type", "text/plain;charset=utf-8"};
    }
    if (present("DISPLAY")) {
        soft::Text tool = process::findProgram("xclip");
        if (!tool.empty()) return {tool, "-selection", "clipboard", "-in"};
        tool = process::findProgram("xsel");
        if (!tool.empty()) return {tool, "--clipboard", "--input"};
    }
    return {};
}

// Without memory for the tool's command the text stays in this process's
// clipboard alone, as without a desktop.
void handTextToDesktop(const soft::Text& text) {
    soft::CallMemory memory;
    Command tool = desktopTool();
    if (tool.empty() || memory.failed()) return;
    if (fault::shouldFail(fault::Kind::Open)) return;
    process::runWithInput(tool[0], tool, text.c_str(), text.size(), handOffTimeoutMs);
}

}  // namespace

HWND GetActiveWindow() { return &activeWindow; }

BOOL OpenClipboard(HWND owner) {
    std::lock_guard<std::mutex> hold(clipboardLock);
    if (clipboard.otherOwnerHolds) return 0;
    if (clipboard.open && (clipboard.openedBy != owner || !openHere())) return 0;
    if (fault::shouldFail(fault::Kind::Open)) return 0;
    clipboard.open = true;
    clipboard.openedBy = owner;
    clipboard.openedOn = std::this_thread::get_id();
    return 1;
}

BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> hold(clipboardLock);
    if (!openHere()) return 0;
    for (Entry& entry : clipboard.entries) {
        if (entry.block != nullptr) GlobalFree(entry.block);
        entry = Entry{};
    }
    clipboard.owner = clipboard.openedBy;
    clipboard.textChanged = false;
    return 1;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    std::lock_guard<std::mutex> hold(clipboardLock);
    if (!openHere() || clipboard.openedBy == nullptr || clipboard.owner != clipboard.openedBy) return nullptr;
    if (data == nullptr || GlobalSize(data) == 0) return nullptr;
    Entry* entry = entryFor(format);
    if (entry == nullptr) entry = freeEntry();
    if (entry == nullptr) return nullptr;
    if (entry->block != nullptr && entry->block != data) GlobalFree(entry->block);
    entry->format = format;
    entry->block = data;
    if (format == CF_TEXT) clipboard.textChanged = true;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    std::lock_guard<std::mutex> hold(clipboardLock);
    if (!openHere()) return nullptr;
    Entry* entry = entryFor(format);
    return entry != nullptr ? entry->block : nullptr;
}

// The desktop's tool gets a copy of the text, taken while the clipboard is
// still ours: the tool may take seconds, and the clipboard is free for
// others meanwhile.
BOOL CloseClipboard() {
    soft::Text text;
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> hold(clipboardLock);
        if (!openHere()) return 0;
        clipboard.open = false;
        clipboard.openedBy = nullptr;
        clipboard.openedOn = std::thread::id();
        if (!clipboard.textChanged) return 1;
        clipboard.textChanged = false;
        Entry* entry = entryFor(CF_TEXT);
        const char* bytes = entry != nullptr ? static_cast<const char*>(GlobalLock(entry->block)) : nullptr;
        if (bytes == nullptr) return 1;
        length = strnlen(bytes, GlobalSize(entry->block));
        text = soft::Text(std::string_view(bytes, length));
        GlobalUnlock(entry->block);
    }
    // Without memory for the copy the text stays in this process's clipboard.
    if (text.size() == length) handTextToDesktop(text);
    return 1;
}

#ifdef VORN_TEST_HOOKS
namespace clipboard_testing {

void holdOpenByOtherOwner() {
    std::lock_guard<std::mutex> hold(clipboardLock);
    clipboard.otherOwnerHolds = true;
}
void releaseOtherOwner() {
    std::lock_guard<std::mutex> hold(clipboardLock);
    clipboard.otherOwnerHolds = false;
}

int heldBlocks() {
    std::lock_guard<std::mutex> hold(clipboardLock);
    int n = 0;
    for (const Entry& entry : clipboard.entries) n += entry.block != nullptr;
    return n;
}

}  // namespace clipboard_testing
#endif
