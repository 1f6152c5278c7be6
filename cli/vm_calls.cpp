/*
 * On Windows the command reaches the services through the DLL's exported native methods. Each call
 * makes sure the VM's library is loaded and wraps its text in vm::LocalString objects, with the
 * cabinet entries also in a vm::StringArray. It then calls the VornNative_ export and counts only
 * a result of 1 as success. Traces come back through the exported vornTraceSink.
 */
#include <windows.h>

#include <memory>
#include <new>
#include <type_traits>

#include "cli/calls.h"
#include "cli/ppm.h"
#include "native/VornNative.h"
#include "vm/vm.h"

#include "support/errors.h"

namespace {

// Maps 1 to 1 and every other result, including other nonzero values, to 0.
std::int32_t done(std::int32_t result) { return result == 1; }

// The VM's own library is loaded before any native method runs: the DLL
// finds the string services in it. It stays for the process's life.
bool vmLoaded() {
    // The static initializer tries once; a failure is remembered, so every later call fails
    // without loading again.
    static const bool loaded = LoadLibraryA("msjava.dll") != nullptr;
    return loaded;
}

}  // namespace

// The library in its DLL looks its trace sink up by this name in the program
// that loaded it.
extern "C" __declspec(dllexport) void vornTraceSink(const char* text, const char* name) {
    // Keeps this export's signature in step with the TraceSink type that the DLL looks up.
    static_assert(std::is_same_v<decltype(&vornTraceSink), TraceSink>);
    calls::heardTrace(text, name);
}

bool calls::copyToClipboard(std::string_view text) {
    if (!vmLoaded()) return false;
    vm::LocalString string(text.data(), text.size());
    return done(VornNative_copyToClipboard(0, string.handle()));
}

bool calls::showFile(std::string_view directory, std::string_view file) {
    if (!vmLoaded()) return false;
    vm::LocalString vmDirectory(directory.data(), directory.size());
    vm::LocalString vmFile(file.data(), file.size());
    return done(VornNative_showFile(0, vmDirectory.handle(), vmFile.handle()));
}

bool calls::makeCab(const std::vector<std::string>& entries, std::string_view cabDirectory, std::string_view cabName) {
    if (!vmLoaded()) return false;
    // Each string is held by pointer, so it stays put when the vector grows, and all of them live
    // until the native call returns.
    std::vector<std::unique_ptr<vm::LocalString>> strings;
    std::vector<vm::Handle> handles;
    for (const std::string& entry : entries) {
        strings.push_back(std::make_unique<vm::LocalString>(entry.data(), entry.size()));
        handles.push_back(strings.back()->handle());
    }
    // The count is narrowed to the VM's 32-bit array length.
    vm::StringArray array(handles.data(), static_cast<std::int32_t>(handles.size()));
    vm::LocalString vmDirectory(cabDirectory.data(), cabDirectory.size());
    vm::LocalString vmName(cabName.data(), cabName.size());
    return done(VornNative_makeCab(0, array.handle(), vmDirectory.handle(), vmName.handle()));
}

bool calls::makeTransparent(std::string_view gifFile) {
    if (!vmLoaded()) return false;
    vm::LocalString name(gifFile.data(), gifFile.size());
    return done(VornNative_makeTransparent(0, name.handle()));
}

bool calls::saveJpeg(std::string_view jpegFile, const PpmPicture& picture) {
    if (!vmLoaded()) return false;
    vm::LocalString name(jpegFile.data(), jpegFile.size());
    // A picture that was never read has a null block, so its handle is null.
    return done(VornNative_saveJPEG(0, name.handle(), picture.handle(), picture.width(), picture.height()));
}

bool calls::wav2au(std::string_view wavFile, std::string_view auFile) {
    if (!vmLoaded()) return false;
    vm::LocalString wav(wavFile.data(), wavFile.size());
    vm::LocalString au(auFile.data(), auFile.size());
    return done(VornNative_wav2au(0, wav.handle(), au.handle()));
}

int calls::version() { return RNIGetCompatibleVersion(); }
