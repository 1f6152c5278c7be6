// clipboard_read [HOLD_MS]: prints the clipboard's CF_TEXT as it is, then
// stays HOLD_MS milliseconds, so that Wine keeps serving the X selection
// while another program reads it. Exit 1 when there is no text.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int status = 1;
    if (OpenClipboard(nullptr)) {
        HANDLE data = GetClipboardData(CF_TEXT);
        if (const char* text = data != nullptr ? static_cast<const char*>(GlobalLock(data)) : nullptr) {
            std::fwrite(text, 1, std::strlen(text), stdout);
            std::fflush(stdout);
            GlobalUnlock(data);
            status = 0;
        }
        CloseClipboard();
    }
    if (argc > 1) Sleep(static_cast<DWORD>(std::atoi(argv[1])));
    return status;
}
