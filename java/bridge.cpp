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
//
// On Linux a box the service shows during a call is a dialog of the JVM's
// own toolkit when the JVM has a display (org.vornnative.internal.ErrorBox);
// on Windows it is MessageBoxA.
#include <jni.h>

#include <cstring>

#include "java/jni_arguments.h"
#include "native/services.h"
#ifndef _WIN32
#include "platform/message_box.h"
#endif

namespace {

#ifndef _WIN32
// For the length of one call, the calling thread's boxes go to
// ErrorBox.show through that thread's JNIEnv. While a critical region is
// open no JNI call is allowed, so a box met there waits, copied, until the
// region closes; the call still returns only after it was answered.
class JavaBoxes : public jni_arguments::CriticalRegionWatcher {
public:
    explicit JavaBoxes(JNIEnv* env) : env(env), scope(present, this) {}
    ~JavaBoxes() { showWaiting(); }
    JavaBoxes(const JavaBoxes&) = delete;
    JavaBoxes& operator=(const JavaBoxes&) = delete;

    void enterCritical() override { critical = true; }
    void leaveCritical() override {
        critical = false;
        showWaiting();
    }

private:
    static constexpr int waitingRoom = 4;
    static constexpr std::size_t textRoom = 512;

    struct Waiting {
        UINT type;
        char caption[64];
        char text[textRoom];
    };

    static bool copy(char* to, std::size_t room, const char* from) {
        std::size_t length = from != nullptr ? std::strlen(from) : 0;
        if (length >= room) return false;
        std::memcpy(to, from != nullptr ? from : "", length + 1);
        return true;
    }

    static bool present(void* context, const char* caption, const char* text, UINT type) {
        auto* self = static_cast<JavaBoxes*>(context);
        if (!self->critical) return self->show(caption, text);
        // Too many or too long to hold: the line on standard error, at once.
        if (self->waiting == waitingRoom) return false;
        Waiting& slot = self->held[self->waiting];
        if (!copy(slot.caption, sizeof slot.caption, caption) || !copy(slot.text, sizeof slot.text, text)) return false;
        slot.type = type;
        ++self->waiting;
        return true;
    }

    void showWaiting() {
        int count = waiting;
        waiting = 0;
        for (int i = 0; i < count; ++i) {
            // The slot is ours again, and a refusal ends as it would have
            // at once: a line on standard error.
            ThreadBoxPresenterScope none(nullptr, nullptr);
            if (!show(held[i].caption, held[i].text)) MessageBoxA(nullptr, held[i].text, held[i].caption, held[i].type);
        }
    }

    jbyteArray bytes(const char* text) {
        auto length = static_cast<jsize>(text != nullptr ? std::strlen(text) : 0);
        jbyteArray array = env->NewByteArray(length);
        if (array == nullptr) return nullptr;
        if (length > 0) env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(text));
        return array;
    }

    // Anything that fails leaves no exception behind and says false; an
    // exception the caller's code left pending is not ours to clear.
    bool show(const char* caption, const char* text) {
        if (env->ExceptionCheck()) return false;
        if (env->PushLocalFrame(4) != 0) {
            env->ExceptionClear();
            return false;
        }
        bool shown = false;
        jclass box = env->FindClass("org/vornnative/internal/ErrorBox");
        jmethodID method = box != nullptr ? env->GetStaticMethodID(box, "show", "([B[B)Z") : nullptr;
        jbyteArray captionBytes = method != nullptr ? bytes(caption) : nullptr;
        jbyteArray textBytes = captionBytes != nullptr ? bytes(text) : nullptr;
        if (textBytes != nullptr) shown = env->CallStaticBooleanMethod(box, method, captionBytes, textBytes) == JNI_TRUE;
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            shown = false;
        }
        env->PopLocalFrame(nullptr);
        return shown;
    }

    JNIEnv* env;
    bool critical = false;
    int waiting = 0;
    Waiting held[waitingRoom];
    ThreadBoxPresenterScope scope;
};
#else
// Windows shows its own MessageBoxA.
class JavaBoxes : public jni_arguments::CriticalRegionWatcher {
public:
    explicit JavaBoxes(JNIEnv*) {}
    void enterCritical() {}
    void leaveCritical() {}
};
#endif

using jni_arguments::CriticalBands;
using jni_arguments::JavaText;
using jni_arguments::JavaTextList;

jint result(bool done) { return done ? 1 : 0; }

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_VornNative_copyToClipboard(JNIEnv* env, jclass, jstring text) {
    JavaBoxes boxes(env);
    JavaText converted(env, text);
    return converted.valid() && result(services::copyToClipboard(converted.view()));
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_showFile(JNIEnv* env, jclass, jstring directory, jstring file) {
    JavaBoxes boxes(env);
    JavaText directoryText(env, directory);
    JavaText fileText(env, file);
    if (!directoryText.valid() || !fileText.valid()) return 0;
    return result(services::showFile(directoryText.view(), fileText.view()));
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_makeCab(JNIEnv* env, jclass, jobjectArray entries,
                                                          jstring cabDirectory, jstring cabName) {
    JavaBoxes boxes(env);
    JavaTextList list(env, entries);
    JavaText directory(env, cabDirectory);
    JavaText name(env, cabName);
    if (!list.valid() || !directory.valid() || !name.valid()) return 0;
    return result(services::makeCab(list.list(), list.count(), directory.view(), name.view()));
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_makeTransparent(JNIEnv* env, jclass, jstring gifFile) {
    JavaBoxes boxes(env);
    JavaText name(env, gifFile);
    return name.valid() && result(services::makeTransparent(name.view()));
}

// Inside a band's critical region nothing calls back into the JVM: a box
// met there is shown once the band is given back.
extern "C" JNIEXPORT jint JNICALL Java_VornNative_saveJPEG(JNIEnv* env, jclass, jstring jpegFile, jintArray pixels,
                                                           jint width, jint height) {
    JavaBoxes boxes(env);
    JavaText name(env, jpegFile);
    if (!name.valid() || pixels == nullptr) return 0;
    CriticalBands bands(env, pixels, &boxes);
    return result(services::saveJpeg(name.view(), bands, width, height));
}

extern "C" JNIEXPORT jint JNICALL Java_VornNative_wav2au(JNIEnv* env, jclass, jstring wavFile, jstring auFile) {
    JavaBoxes boxes(env);
    JavaText wav(env, wavFile);
    JavaText au(env, auFile);
    if (!wav.valid() || !au.valid()) return 0;
    return result(services::wav2au(wav.view(), au.view()));
}
