#include <cstdint>
#include <cstring>

#include "native/names.h"
#include "native/services.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/shell.h"
#include "support/paths.h"

namespace {

#ifdef _WIN32
constexpr int programPathSize = 512;
#endif
constexpr int commandLineSize = 1024;
constexpr DWORD directorySize = 256;

bool succeeded(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result) > 32; }

// The current directory, whatever its length: the fixed buffer when it
// fits, a heap block sized from what GetCurrentDirectoryA asks for when not.
class CurrentDirectory {
public:
    CurrentDirectory() {
        DWORD length = GetCurrentDirectoryA(directorySize, fixed);
        if (length == 0) return;
        if (length < directorySize) {
            path = fixed;
            return;
        }
        if (large.allocate(length) && GetCurrentDirectoryA(length, large.get()) < length) path = large.get();
    }
    const char* get() const { return path; }

private:
    char fixed[directorySize];
    crt::Block large;
    const char* path = nullptr;
};

#ifdef _WIN32
constexpr char separator[] = "\\";
// Windows splits an unquoted line at its blanks: quoted, a program or a file
// whose name has blanks arrives whole.
constexpr char quote[] = "\"";
#else
constexpr char separator[] = "/";
#endif

bool isAbsolute(const char* name) {
#ifdef _WIN32
    char letter = static_cast<char>(name[0] | 0x20);
    if (letter >= 'a' && letter <= 'z' && name[1] == ':') return true;
#endif
    return isPathSeparator(name[0]);
}

// Texts run together: held in the fixed buffer when they fit, else in a
// heap block of their exact size; never cut.
class Joined {
public:
    Joined(const char* const* parts, int count) {
        std::size_t length = 0;
        for (int i = 0; i < count; ++i) length += std::strlen(parts[i]);
        char* buffer = fixed;
        if (length >= sizeof fixed) {
            if (!large.allocate(length + 1)) return;
            buffer = large.get();
        }
        char* end = buffer;
        for (int i = 0; i < count; ++i) {
            std::size_t part = std::strlen(parts[i]);
            std::memcpy(end, parts[i], part);
            end += part;
        }
        *end = '\0';
        text = buffer;
    }
    // Windows may write into the command line it starts.
    char* get() const { return text; }

private:
    char fixed[commandLineSize];
    crt::Block large;
    char* text = nullptr;
};

}  // namespace

bool services::showFile(std::string_view directoryName, std::string_view fileName) {
    NameBuffer directory;
    NameBuffer file;
    if (!takeName(directoryName, directory) || !takeName(fileName, file)) return false;

    if (directory[0] == '\0') return succeeded(ShellExecuteA(nullptr, nullptr, file, nullptr, directory, SW_SHOWNORMAL));

#ifdef _WIN32
    char program[programPathSize];
    // No association: nothing is started.
    if (!succeeded(FindExecutableA(file, directory, program))) return false;
#endif

    // The program starts in the Windows directory, where a relative name
    // means nothing: it gets the directory joined with the file, a relative
    // directory taken from the caller's current one. An absolute name stays
    // exactly as given.
    CurrentDirectory current;
    const char* parts[12];
    int count = 0;
#ifdef _WIN32
    for (const char* part : {quote, static_cast<const char*>(program), quote, " ", quote}) parts[count++] = part;
#endif
    if (!isAbsolute(file)) {
        if (!isAbsolute(directory)) {
            if (current.get() == nullptr) return false;
            parts[count++] = current.get();
            if (!isPathSeparator(current.get()[std::strlen(current.get()) - 1])) parts[count++] = separator;
        }
        parts[count++] = directory;
        if (!isPathSeparator(directory[std::strlen(directory) - 1])) parts[count++] = separator;
    }
    parts[count++] = file;
#ifdef _WIN32
    parts[count++] = quote;
#endif
    Joined joined(parts, count);
    if (joined.get() == nullptr) return false;

    // The start directory is the new process's, given with the start: the
    // caller's threads never see their current directory move.
    char windowsDirectory[directorySize];
    UINT windowsLength = GetWindowsDirectoryA(windowsDirectory, directorySize);
    const char* startIn = windowsLength > 0 && windowsLength < directorySize ? windowsDirectory : nullptr;
#ifdef _WIN32
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, joined.get(), nullptr, nullptr, 0, 0, nullptr, startIn, &startup, &started))
        return false;
    // Nothing waits for the program: its handles are not wanted.
    if (started.hThread != nullptr) CloseHandle(started.hThread);
    if (started.hProcess != nullptr) CloseHandle(started.hProcess);
    return true;
#else
    // A desktop entry's command is more than one program's name, so no
    // command line of a program and the file would do: the shell starts the
    // association's whole command with the file, the same way it does for a
    // file given without a directory.
    return succeeded(ShellExecuteA(nullptr, nullptr, joined.get(), nullptr, startIn != nullptr ? startIn : "",
                                   SW_SHOWNORMAL));
#endif
}
