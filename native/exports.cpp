// The raw exports: each converts its VM arguments and calls its service.
#include "native/VornNative.h"
#include "native/conversion.h"
#include "native/services.h"

namespace {

// The services' bool becomes the 1 or 0 the VM method returns.
std::int32_t result(bool done) { return done ? 1 : 0; }

}  // namespace

// The version the VM compares before it calls the methods below.
std::int32_t RNIGetCompatibleVersion() { return compatibleVersion; }

VORN_EXPORT std::int32_t VornNative_copyToClipboard(vm::Handle, vm::Handle text) {
    VmText converted;
    // Short-circuit: a string that cannot be converted returns 0 without the service being called.
    return converted.convert(text) && result(services::copyToClipboard(converted.view()));
}

VORN_EXPORT std::int32_t VornNative_showFile(vm::Handle, vm::Handle directory, vm::Handle file) {
    VmText directoryText;
    VmText fileText;
    // The directory is converted before the file. A failure in either one gives 0 with nothing
    // shown.
    if (!directoryText.convert(directory) || !fileText.convert(file)) return 0;
    return result(services::showFile(directoryText.view(), fileText.view()));
}

VORN_EXPORT std::int32_t VornNative_makeCab(vm::Handle, vm::Handle entries, vm::Handle cabDirectory,
                                            vm::Handle cabName) {
    VmText directory;
    VmText name;
    VmTextList list;
    // Each of the three conversions must succeed, and they run in this order; the list is
    // converted last.
    if (!directory.convert(cabDirectory) || !name.convert(cabName) || !list.convert(entries)) return 0;
    return result(services::makeCab(list.views(), list.count(), directory.view(), name.view()));
}

VORN_EXPORT std::int32_t VornNative_makeTransparent(vm::Handle, vm::Handle gifFile) {
    VmText name;
    return name.convert(gifFile) && result(services::makeTransparent(name.view()));
}

// The length word is all the VM says of the block's size.
VORN_EXPORT std::int32_t VornNative_saveJPEG(vm::Handle, vm::Handle jpegFile, vm::Handle pixels, std::int32_t width,
                                             std::int32_t height) {
    VmText name;
    // A null pixel array is refused here, before its elements or length are read.
    if (!name.convert(jpegFile) || pixels == 0) return 0;
    // Passes the array's length as the element count, which saveJpeg checks against width * height
    // before any pixel is read.
    return result(services::saveJpeg(name.view(), vm::intElements(pixels), vm::arrayLength(pixels), width, height));
}

VORN_EXPORT std::int32_t VornNative_wav2au(vm::Handle, vm::Handle wavFile, vm::Handle auFile) {
    VmText wav;
    VmText au;
    if (!wav.convert(wavFile) || !au.convert(auFile)) return 0;
    return result(services::wav2au(wav.view(), au.view()));
}
