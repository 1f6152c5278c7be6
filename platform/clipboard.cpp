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

// Why this thread's last CloseClipboard gave FALSE.
thread_local desktop_clipboard::Problem lastProblem;

constexpr desktop_clipboard::Problem noSession{"no desktop session (DISPLAY and WAYLAND_DISPLAY are unset)", ""};
constexpr desktop_clipboard::Problem noTool{"no clipboard tool on the PATH (wl-copy for Wayland, xclip or xsel for X11)", ""};
constexpr desktop_clipboard::Problem noMemory{"no memory to hand the text to the desktop's clipboard", ""};
constexpr const char toolFailed[] = "the desktop's clipboard tool did not take the text: ";

// A desktop tool for its clipboard, with its arguments.
struct Tool {
    const char* name;
    const char* arguments[3];
};
constexpr Tool waylandTool{"wl-copy", {"--type", "text/plain;charset=utf-8", nullptr}};
constexpr Tool x11Tools[] = {{"xclip", {"-selection", "clipboard", "-in"}}, {"xsel", {"--clipboard", "--input", nullptr}}};

// -1 when the tool is not installed, 0 when it took the text, 1 when it
// did not (a display that is gone, a tool that failed or hung).
int runTool(const Tool& tool, const soft::Text& text, desktop_clipboard::Problem& problem) {
    soft::Text path = process::findProgram(tool.name);
    if (path.empty()) return -1;
    Command command{path};
    for (const char* argument : tool.arguments)
        if (argument != nullptr) command.pushBack(argument);
    problem = {toolFailed, tool.name};
    if (fault::shouldFail(fault::Kind::Open)) return 1;
    return process::runWithInput(path, command, text.c_str(), text.size(), handOffTimeoutMs) == 0 ? 0 : 1;
}

// True once a tool of the desktop holds the text: Wayland's, else (or when
// it failed) the first installed of X11's, which Xwayland serves too.
bool handTextToDesktop(const soft::Text& text) {
    soft::CallMemory memory;
    bool wayland = present("WAYLAND_DISPLAY");
    bool x11 = present("DISPLAY");
    desktop_clipboard::Problem problem = wayland || x11 ? noTool : noSession;
    int result = wayland ? runTool(waylandTool, text, problem) : -1;
    if (result != 0 && x11)
        for (const Tool& tool : x11Tools) {
            int tried = runTool(tool, text, problem);
            if (tried == -1) continue;
            result = tried;
            break;
        }
    if (result == 0) return true;
    lastProblem = memory.failed() ? noMemory : problem;
    return false;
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
    if (text.size() != length) {
        lastProblem = noMemory;
        return 0;
    }
    return handTextToDesktop(text) ? 1 : 0;
}

namespace desktop_clipboard {

Problem lastDesktopProblem() { return lastProblem; }

}  // namespace desktop_clipboard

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

}  // namespace desktop_clipboard_testing
#endif
