// The VM's two string services. On 32-bit Windows they are the VM's own
// (msjava.dll), and this file is what the test host's stand-in of it serves.
#include <cstring>

#include "vm/vm.h"

std::int32_t javaStringLength(vm::Handle string) {
    const vm::StringObject* object = reinterpret_cast<const vm::StringObject*>(string);
    return object == nullptr || object->characters == nullptr ? 0 : object->length;
}

char* javaString2CString(vm::Handle string, char* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) return buffer;
    std::int32_t length = javaStringLength(string);
    std::int32_t take = length < size - 1 ? length : size - 1;
    if (take > 0) std::memcpy(buffer, reinterpret_cast<const vm::StringObject*>(string)->characters, static_cast<std::size_t>(take));
    buffer[take] = '\0';
    return buffer;
}
