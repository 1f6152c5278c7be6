// vorn.exe is a console program: nobody would see a window, so the boxes of
// VornNative.dll come out as one "caption: text" line on standard error, as
// they do from vorn on Linux. The DLL looks this export up in the program
// that loaded it.
#include <cstdio>

extern "C" __declspec(dllexport) void vornPresentMessageBox(const char* caption, const char* text, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
}
