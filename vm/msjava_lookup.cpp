// On 32-bit Windows the string services are the raw-interface VM's own, in
// its msjava.dll. Importing them would keep the DLL from loading in any
// other process (a JNI VM has no msjava.dll), so they are found when a
// method first needs them. The module is the VM's and stays loaded for the
// VM's life; without it (under a JNI VM) every string reads as unreadable
// and the raw methods return 0.
#include <windows.h>

#include <atomic>

#include "platform/program_export.h"
#include "vm/vm.h"

namespace {

using LengthService = std::int32_t (*)(vm::Handle);
using ConvertService = char* (*)(vm::Handle, char*, std::int32_t);

// Only a found pair is kept: a call made before the VM's library is loaded
// does not stop later ones from finding it.
std::atomic<LengthService> foundLength{nullptr};
std::atomic<ConvertService> foundConvert{nullptr};

bool services(LengthService& length, ConvertService& convert) {
    // Stored last, so that a length found means a converter found too.
    length = foundLength.load(std::memory_order_acquire);
    if (length != nullptr) {
        convert = foundConvert.load(std::memory_order_relaxed);
        return true;
    }
    HMODULE module = GetModuleHandleA("msjava.dll");
    if (module == nullptr) return false;
    length = moduleExport<LengthService>(module, "javaStringLength");
    convert = moduleExport<ConvertService>(module, "javaString2CString");
    if (length == nullptr || convert == nullptr) return false;
    foundConvert.store(convert, std::memory_order_relaxed);
    foundLength.store(length, std::memory_order_release);
    return true;
}

}  // namespace

std::int32_t javaStringLength(vm::Handle string) {
    LengthService length;
    ConvertService convert;
    return services(length, convert) ? length(string) : -1;
}

char* javaString2CString(vm::Handle string, char* buffer, std::int32_t size) {
    LengthService length;
    ConvertService convert;
    if (services(length, convert)) return convert(string, buffer, size);
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return nullptr;
}
