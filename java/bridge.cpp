// The JNI entry points of class VornNative. Each one turns its Java
// arguments into the VM model's strings and arrays and calls the raw export,
// so a Java caller goes through the same conversion layer as every other;
// saveJPEG hands the Java array's elements to the export's own work instead
// of copying the picture into a VM array.
//
// Java strings become UTF-8 bytes (from their UTF-16 characters, not JNI's
// modified UTF-8, whose zero and supplementary characters the file system
// would not understand). A null argument, a string with an unpaired
// surrogate, or memory that cannot be had gives 0 without calling the method.
// The methods change the current directory and keep module-wide state, so
// one mutex lets only one of them run at a time.
#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "java/utf8.h"
#include "native/VornNative.h"
#include "native/save_jpeg.h"
#include "vm/vm.h"

namespace {

std::mutex callLock;

// A Java string as a VM string of UTF-8 bytes; not valid() for a null
// string, an unpaired surrogate or exhausted memory.
class JavaString {
public:
    JavaString(JNIEnv* env, jstring string) {
        if (string == nullptr || env->ExceptionCheck()) return;
        jsize length = env->GetStringLength(string);
        const jchar* characters = env->GetStringChars(string, nullptr);
        if (characters == nullptr) return;
        Utf8Text text;
        bool converted = text.convert(reinterpret_cast<const std::uint16_t*>(characters), length);
        env->ReleaseStringChars(string, characters);
        if (!converted) return;
        local = new (std::nothrow) vm::LocalString(text.bytes(), text.size());
    }
    ~JavaString() { delete local; }
    JavaString(const JavaString&) = delete;
    JavaString& operator=(const JavaString&) = delete;

    bool valid() const { return local != nullptr && local->valid(); }
    vm::Handle handle() const { return local->handle(); }

private:
    vm::LocalString* local = nullptr;
};

bool allValid(const JavaString& a) { return a.valid(); }
bool allValid(const JavaString& a, const JavaString& b) { return a.valid() && b.valid(); }

// A Java String[] as a VM array of VM strings; not valid() for a null array,
// a null or unconvertible element, or exhausted memory.
class JavaStringArray {
public:
    JavaStringArray(JNIEnv* env, jobjectArray array) {
        if (array == nullptr) return;
        jsize length = env->GetArrayLength(array);
        strings = static_cast<JavaString**>(std::calloc(length > 0 ? static_cast<std::size_t>(length) : 1,
                                                        sizeof(JavaString*)));
        handles = static_cast<vm::Handle*>(std::calloc(length > 0 ? static_cast<std::size_t>(length) : 1,
                                                       sizeof(vm::Handle)));
        if (strings == nullptr || handles == nullptr) return;
        for (jsize i = 0; i < length; ++i) {
            if (env->ExceptionCheck()) return;
            auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
            if (element == nullptr) return;
            strings[i] = new (std::nothrow) JavaString(env, element);
            env->DeleteLocalRef(element);
            count = i + 1;
            if (strings[i] == nullptr || !strings[i]->valid()) return;
            handles[i] = strings[i]->handle();
        }
        block = new (std::nothrow) vm::StringArray(handles, length);
    }
    ~JavaStringArray() {
        delete block;
        for (jsize i = 0; i < count; ++i) delete strings[i];
        std::free(strings);
        std::free(handles);
    }
    JavaStringArray(const JavaStringArray&) = delete;
    JavaStringArray& operator=(const JavaStringArray&) = delete;

    bool valid() const { return block != nullptr && block->valid(); }
    vm::Handle handle() const { return block->handle(); }

private:
    JavaString** strings = nullptr;
    vm::Handle* handles = nullptr;
    jsize count = 0;
    vm::StringArray* block = nullptr;
};

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_VornNative_copyToClipboard(JNIEnv* env, jclass, jstring text) {
    JavaString vmText(env, text);
    if (!allValid(vmText)) return 0;
    std::lock_guard<std::mutex> hold(callLock);
    return VornNative_copyToClipboard(0, vmText.handle());
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_showFile(JNIEnv* env, jclass, jstring directory, jstring file) {
    JavaString vmDirectory(env, directory);
    JavaString vmFile(env, file);
    if (!allValid(vmDirectory, vmFile)) return 0;
    std::lock_guard<std::mutex> hold(callLock);
    return VornNative_showFile(0, vmDirectory.handle(), vmFile.handle());
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_makeCab(JNIEnv* env, jclass, jobjectArray entries,
                                                          jstring cabDirectory, jstring cabName) {
    JavaStringArray vmEntries(env, entries);
    JavaString vmDirectory(env, cabDirectory);
    JavaString vmName(env, cabName);
    if (!vmEntries.valid() || !allValid(vmDirectory, vmName)) return 0;
    std::lock_guard<std::mutex> hold(callLock);
    return VornNative_makeCab(0, vmEntries.handle(), vmDirectory.handle(), vmName.handle());
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_makeTransparent(JNIEnv* env, jclass, jstring gifFile) {
    JavaString vmFile(env, gifFile);
    if (!allValid(vmFile)) return 0;
    std::lock_guard<std::mutex> hold(callLock);
    return VornNative_makeTransparent(0, vmFile.handle());
}

// The Java array's own elements are compressed where they lie. The lock is
// taken before the critical region: a thread waiting for it holds no region
// that would keep the collector waiting in turn. Inside the region nothing
// calls back into the JVM.
extern "C" JNIEXPORT jint JNICALL Java_VornNative_saveJPEG(JNIEnv* env, jclass, jstring jpegFile, jintArray pixels,
                                                           jint width, jint height) {
    JavaString vmFile(env, jpegFile);
    if (!allValid(vmFile) || pixels == nullptr) return 0;
    jsize length = env->GetArrayLength(pixels);
    std::lock_guard<std::mutex> hold(callLock);
    void* elements = env->GetPrimitiveArrayCritical(pixels, nullptr);
    if (elements == nullptr) {  // the JVM could not pin or copy the array: memory that cannot be had
        env->ExceptionClear();
        return 0;
    }
    std::int32_t result =
        saveJpegElements(vmFile.handle(), static_cast<const std::int32_t*>(elements), length, width, height);
    env->ReleasePrimitiveArrayCritical(pixels, elements, JNI_ABORT);  // read only: nothing to copy back
    return result;
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_wav2au(JNIEnv* env, jclass, jstring wavFile, jstring auFile) {
    JavaString vmWav(env, wavFile);
    JavaString vmAu(env, auFile);
    if (!allValid(vmWav, vmAu)) return 0;
    std::lock_guard<std::mutex> hold(callLock);
    return VornNative_wav2au(0, vmWav.handle(), vmAu.handle());
}
