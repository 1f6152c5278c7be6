// clipboard_read: prints the clipboard's CF_TEXT as it is; exit 1 when there
// is no text. clipboard_read --stay MS: touches nothing and stays MS
// milliseconds, so that Wine keeps serving the X selection meanwhile.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--stay") == 0) {
        Sleep(static_cast<DWORD>(std::atoi(argv[2])));
        return 0;
    }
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
    return status;
}
