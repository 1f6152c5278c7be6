// recorder: the program that the test association starts. It writes each
// argument it got, one a line, and its whole command line to the file that
// VORN_RECORD names, written under a fresh name and renamed into place so
// that a reader never sees it half written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("VORN_RECORD");
    if (record == nullptr) return 1;
    std::string partial = std::string(record) + ".partial";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(out, "argument %s\n", argv[i]);
    std::fprintf(out, "command line %s\n", GetCommandLineA());
    std::fclose(out);
    return MoveFileExA(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
