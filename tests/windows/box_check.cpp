// box_check FILE CAPTION TEXT: loads VornNative.dll, calls
// VornNative_makeTransparent on FILE and checks that it showed one real
// message box with CAPTION and TEXT and the stop icon. A CBT hook reads the
// box as it is activated and presses OK, as a person would.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "vm/vm.h"

namespace {

struct Seen {
    int boxes = 0;
    char caption[256] = "";
    char text[256] = "";
    bool stopIcon = false;
};

Seen seen;
HHOOK hook;

// A static control showing the system's stop icon.
BOOL CALLBACK findStopIcon(HWND child, LPARAM) {
    char className[64] = "";
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageA(child, STM_GETICON, 0, 0) == reinterpret_cast<LRESULT>(LoadIconA(nullptr, IDI_HAND)))
        seen.stopIcon = true;
    return TRUE;
}

LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        auto window = reinterpret_cast<HWND>(wParam);
        char className[64] = "";
        GetClassNameA(window, className, sizeof className);
        if (std::strcmp(className, "#32770") == 0) {  // the dialog class of boxes
            ++seen.boxes;
            GetWindowTextA(window, seen.caption, sizeof seen.caption);
            GetDlgItemTextA(window, 0xFFFF, seen.text, sizeof seen.text);  // the box's text control
            EnumChildWindows(window, findStopIcon, 0);
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: box_check FILE CAPTION TEXT\n");
        return 2;
    }
#ifndef _WIN64
    // The raw-interface VM's library, where the 32-bit DLL finds its strings.
    if (LoadLibraryA("msjava.dll") == nullptr) {
        std::printf("msjava.dll did not load\n");
        return 1;
    }
#endif
    HMODULE library = LoadLibraryA("VornNative.dll");
    if (library == nullptr) {
        std::printf("VornNative.dll did not load\n");
        return 1;
    }
    using Method = std::int32_t (*)(vm::Handle, vm::Handle);
    Method method;
    FARPROC address = GetProcAddress(library, "VornNative_makeTransparent");
    std::memcpy(&method, &address, sizeof method);
    hook = SetWindowsHookExA(WH_CBT, watch, nullptr, GetCurrentThreadId());
    vm::LocalString file(argv[1]);
    std::int32_t result = method(0, file.handle());
    UnhookWindowsHookEx(hook);
    std::printf("result %d, boxes %d, caption \"%s\", text \"%s\", stop icon %s\n", result, seen.boxes, seen.caption,
                seen.text, seen.stopIcon ? "yes" : "no");
    bool ok = seen.boxes == 1 && std::strcmp(seen.caption, argv[2]) == 0 && std::strcmp(seen.text, argv[3]) == 0 &&
              seen.stopIcon;
    return ok ? 0 : 1;
}
