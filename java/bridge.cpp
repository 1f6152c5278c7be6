// The JNI entry points of class VornNative: each turns its Java arguments
// into plain bytes and calls its service. saveJPEG lends the service the
// Java array's own elements, a band of rows at a time.
//
// Java strings become UTF-8 bytes (from their UTF-16 characters, not JNI's
// modified UTF-8, whose zero and supplementary characters the file system
// would not understand). A null argument, a string with an unpaired
// surrogate, or memory that cannot be had gives 0 without calling the
// service. The services share nothing between calls, so calls from several
// threads run side by side.
#include <jni.h>

#include "java/jni_arguments.h"
#include "native/services.h"

namespace {

using jni_arguments::CriticalBands;
using jni_arguments::JavaText;
using jni_arguments::JavaTextList;

jint result(bool done) { return done ? 1 : 0; }

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_VornNative_copyToClipboard(JNIEnv* env, jclass, jstring text) {
    JavaText converted(env, text);
    return converted.valid() && result(services::copyToClipboard(converted.view()));
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_showFile(JNIEnv* env, jclass, jstring directory, jstring file) {
    JavaText directoryText(env, directory);
    JavaText fileText(env, file);
    if (!directoryText.valid() || !fileText.valid()) return 0;
    return result(services::showFile(directoryText.view(), fileText.view()));
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_makeCab(JNIEnv* env, jclass, jobjectArray entries,
                                                          jstring cabDirectory, jstring cabName) {
    JavaTextList list(env, entries);
    JavaText directory(env, cabDirectory);
    JavaText name(env, cabName);
    if (!list.valid() || !directory.valid() || !name.valid()) return 0;
    return result(services::makeCab(list.list(), list.count(), directory.view(), name.view()));
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_makeTransparent(JNIEnv* env, jclass, jstring gifFile) {
    JavaText name(env, gifFile);
    return name.valid() && result(services::makeTransparent(name.view()));
}

// Inside a band's critical region nothing calls back into the JVM.
extern "C" JNIEXPORT jint JNICALL Java_VornNative_saveJPEG(JNIEnv* env, jclass, jstring jpegFile, jintArray pixels,
                                                           jint width, jint height) {
    JavaText name(env, jpegFile);
    if (!name.valid() || pixels == nullptr) return 0;
    CriticalBands bands(env, pixels);
    return result(services::saveJpeg(name.view(), bands, width, height));
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_wav2au(JNIEnv* env, jclass, jstring wavFile, jstring auFile) {
    JavaText wav(env, wavFile);
    JavaText au(env, auFile);
    if (!wav.valid() || !au.valid()) return 0;
    return result(services::wav2au(wav.view(), au.view()));
}
