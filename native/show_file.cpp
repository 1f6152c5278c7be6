#include <cstdint>
#include <cstring>

#include "native/VornNative.h"
#include "native/conversion.h"
#include "platform/directories.h"
#include "platform/runtime.h"
#include "platform/shell.h"
#include "support/paths.h"

namespace {

constexpr int programPathSize = 512;
constexpr int commandLineSize = 1024;
constexpr DWORD directorySize = 256;

bool succeeded(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result) > 32; }

// The current directory, whatever its length: the fixed buffer when it
// fits, a heap block sized from what GetCurrentDirectoryA asks for when not.
class SavedDirectory {
public:
    SavedDirectory() {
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
// WinExec splits an unquoted line at its blanks: quoted, a program or a file
// whose name has blanks arrives whole.
constexpr char quote[] = "\"";
#else
constexpr char separator[] = "/";
constexpr char quote[] = "";
#endif

bool isAbsolute(const char* name) {
#ifdef _WIN32
    char letter = static_cast<char>(name[0] | 0x20);
    if (letter >= 'a' && letter <= 'z' && name[1] == ':') return true;
#endif
    return isPathSeparator(name[0]);
}

// The program's command line: the program, a blank, then the parts of the
// file's name run together, each of the two quoted on Windows. Held in the
// fixed buffer when it fits, else in a heap block of its exact size; never
// cut.
class CommandLine {
public:
    CommandLine(const char* program, const char* const* parts, int count) {
        std::size_t length = std::strlen(program) + 1 + 4 * std::strlen(quote);
        for (int i = 0; i < count; ++i) length += std::strlen(parts[i]);
        char* buffer = fixed;
        if (length >= sizeof fixed) {
            if (!large.allocate(length + 1)) return;
            buffer = large.get();
        }
        char* end = append(append(append(append(append(buffer, quote), program), quote), " "), quote);
        for (int i = 0; i < count; ++i) end = append(end, parts[i]);
        end = append(end, quote);
        *end = '\0';
        line = buffer;
    }
    const char* get() const { return line; }

private:
    static char* append(char* end, const char* text) {
        std::size_t length = std::strlen(text);
        std::memcpy(end, text, length);
        return end + length;
    }
    char fixed[commandLineSize];
    crt::Block large;
    const char* line = nullptr;
};

}  // namespace

VORN_EXPORT std::int32_t VornNative_showFile(vm::Handle, vm::Handle directoryString, vm::Handle fileString) {
    NameBuffer directory;
    NameBuffer file;
    if (!convertName(directoryString, directory)) return 0;
    if (!convertName(fileString, file)) return 0;

    if (directory[0] == '\0') return succeeded(ShellExecuteA(nullptr, nullptr, file, nullptr, directory, SW_SHOWNORMAL));

    char program[programPathSize];
    // No association: nothing is started.
    if (!succeeded(FindExecutableA(file, directory, program))) return 0;

    SavedDirectory saved;
    // The program starts in the Windows directory, where a relative name
    // means nothing: it gets the directory joined with the file, a relative
    // directory taken from the caller's current one. An absolute name stays
    // exactly as given.
    const char* parts[5];
    int count = 0;
    if (!isAbsolute(file)) {
        if (!isAbsolute(directory)) {
            if (saved.get() == nullptr) return 0;
            parts[count++] = saved.get();
            if (!isPathSeparator(saved.get()[std::strlen(saved.get()) - 1])) parts[count++] = separator;
        }
        parts[count++] = directory;
        if (!isPathSeparator(directory[std::strlen(directory) - 1])) parts[count++] = separator;
    }
    parts[count++] = file;
    CommandLine commandLine(program, parts, count);
    if (commandLine.get() == nullptr) return 0;

    char windowsDirectory[directorySize];
    UINT windowsLength = GetWindowsDirectoryA(windowsDirectory, directorySize);
    // A directory that could not be saved could not be restored: the program
    // then starts where the caller is, and the caller stays there.
    bool moved = windowsLength > 0 && windowsLength < directorySize && saved.get() != nullptr &&
                 SetCurrentDirectoryA(windowsDirectory);
    UINT result = WinExec(commandLine.get(), SW_SHOWNORMAL);
    if (moved) SetCurrentDirectoryA(saved.get());
    return result > 31 ? 1 : 0;
}
