// The work of VornNative_saveJPEG once the pixels are in reach: the export
// takes them from a VM array block, the Java bridge from a Java int[] it
// holds still for the call.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Saves width * height of the count elements (0xRRGGBB, top row first) as a
// JPEG file named by the VM string jpegFile, reading them where they lie.
// The method's result: 0 for a name that cannot be converted, sizes that are
// negative or ask for more elements than count, or a file not written whole.
std::int32_t saveJpegElements(vm::Handle jpegFile, const std::int32_t* elements, std::int32_t count,
                              std::int32_t width, std::int32_t height);
