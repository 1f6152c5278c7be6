// The JNI entry points of org.vornnative.internal.Natives, under the public
// API org.vornnative.Vorn. Each runs its service inside a quiet collection:
// no box, trace or printed line reaches the user; what the library said
// comes back through said[0] as the call's reasons, a String[] (left null
// when nothing was said). The result is the service's, 1 or 0.
//
// A Java exception raised during a call (by the image's band source) is
// left pending for the JVM to throw, and nothing else is handed back.
#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "java/jni_arguments.h"
#include "java/utf8.h"
#include "native/services.h"
#include "support/collection.h"

namespace {

using jni_arguments::CriticalBands;
using jni_arguments::JavaText;
using jni_arguments::JavaTextList;

// One call's collection and the file a nameless trace concerns.
class Call {
public:
    // input names the file that a trace without a name of its own concerns. The Call only holds
    // the pointer, so the text must outlive the Call.
    explicit Call(JNIEnv* env, const char* input = nullptr) : env(env), input(input) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // A conversion the JVM could not make (an unpaired surrogate, or no
    // memory): said like any refusal of the library's.
    bool took(const JavaText& text, std::string_view what) { return text.valid() || refused(what); }
    // Meant to be chained with && ahead of the service. The first refused argument stops the
    // chain, and it is the only refusal noted.
    bool took(const JavaTextList& list, std::string_view what) { return list.valid() || refused(what); }

    // The result, with the reasons put in said[0].
    jint finish(bool done, jobjectArray said);

private:
    bool refused(std::string_view what) {
        // When an exception is already pending, the note is skipped and the exception stands as
        // the report.
        if (!env->ExceptionCheck())
            collectSaying(Said::note, "Not valid Unicode (an unpaired surrogate), or no memory: ", what);
        return false;
    }
    jstring reason(const Saying& saying);

    JNIEnv* env;
    const char* input;
    MessageCollection collection{true};  // quiet: the exception is the report
};

// Builds one reason as a Java string: the saying's UTF-8 text, then its name, then three dots when
// the saying was cut.
jstring Call::reason(const Saying& saying) {
    const char* name = saying.name;
    // A trace that names no file falls back to the Call's input, or to an empty name when there is
    // none.
    if (saying.kind == Said::trace && name == nullptr) name = input != nullptr ? input : "";
    std::size_t textLength = std::strlen(saying.text);
    std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
    // Allows one UTF-16 unit per byte of text and name, plus three for the dots. A 10-byte text
    // with a 5-byte name gets 18 units.
    std::size_t capacity = textLength + nameLength + 3;
    std::unique_ptr<std::uint16_t[]> units(new (std::nothrow) std::uint16_t[capacity]);
    if (!units) return nullptr;
    std::size_t n = utf16FromUtf8(saying.text, textLength, units.get());
    if (name != nullptr) n += utf16FromUtf8(name, nameLength, units.get() + n);
    if (saying.cut)
        for (int i = 0; i < 3; ++i) units[n++] = '.';
    return env->NewString(reinterpret_cast<const jchar*>(units.get()), static_cast<jsize>(n));
}

jint Call::finish(bool done, jobjectArray said) {
    jint result = done ? 1 : 0;
    // With an exception pending, a null said, or a said of length 0, the result goes back without
    // any reasons being built.
    if (env->ExceptionCheck() || said == nullptr || env->GetArrayLength(said) < 1) return result;
    char lost[64] = "";
    // Entries the collection could not keep become one extra reason at the end, for example "(3
    // more messages not kept)".
    if (collection.lost() > 0)
        std::snprintf(lost, sizeof lost, "(%lu more messages not kept)", static_cast<unsigned long>(collection.lost()));
    // count is the kept sayings plus that one line. With nothing kept and nothing lost, said[0] is
    // left as the caller passed it.
    std::size_t count = collection.size() + (lost[0] != '\0' ? 1 : 0);
    if (count == 0) return result;
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return result;
    jobjectArray reasons = env->NewObjectArray(static_cast<jsize>(count), stringClass, nullptr);
    if (reasons == nullptr) return result;
    for (std::size_t i = 0; i < collection.size(); ++i) {
        jstring text = reason(collection[i]);
        // Without memory for the text here, the reason still counts; the
        // JVM's own failure is left pending for it to throw.
        if (text == nullptr && !env->ExceptionCheck()) text = env->NewStringUTF("(a message lost for want of memory)");
        // A null here means a JNI failure is pending. The call returns at once with said[0] unset,
        // leaving the exception for the JVM.
        if (text == nullptr) return result;
        env->SetObjectArrayElement(reasons, static_cast<jsize>(i), text);
        // Each local reference is dropped inside the loop, so a long collection does not pile up
        // local references.
        env->DeleteLocalRef(text);
    }
    if (lost[0] != '\0') {
        jstring text = env->NewStringUTF(lost);
        if (text == nullptr) return result;
        // The lost line takes the last slot, after the kept reasons at 0 to size()-1.
        env->SetObjectArrayElement(reasons, static_cast<jsize>(count - 1), text);
        env->DeleteLocalRef(text);
    }
    // said[0] is set only after every element is filled. Any earlier return leaves it untouched,
    // so a caller never sees a partly built array.
    env->SetObjectArrayElement(said, 0, reasons);
    return result;
}

// A BufferedImage's rows, fetched a band at a time through the Java
// object's method int[] band(long first, int count), copied here: the
// collector never waits for the compressor.
class ImageBands : public PixelSource {
public:
    ImageBands(JNIEnv* env, jobject rows, std::int64_t total) : env(env), rows(rows), total(total) {
        jclass type = env->GetObjectClass(rows);
        // The method is looked up once. When it is not found, count reports 0 and acquire refuses
        // every band.
        band = type != nullptr ? env->GetMethodID(type, "band", "(JI)[I") : nullptr;
    }
    ~ImageBands() override { std::free(buffer); }
    ImageBands(const ImageBands&) = delete;
    ImageBands& operator=(const ImageBands&) = delete;

    std::int64_t count() const override { return band != nullptr ? total : 0; }
    const std::int32_t* acquire(std::int64_t first, std::int64_t length) override {
        // length must fit a jint for the Java call, and a pending exception stops any further call
        // into Java.
        if (band == nullptr || length <= 0 || length > INT32_MAX || env->ExceptionCheck()) return nullptr;
        // The buffer only grows, and a band no longer than an earlier one reuses it. A failed
        // malloc leaves capacity 0, so the next acquire tries again.
        if (length > capacity) {
            std::free(buffer);
            buffer = static_cast<std::int32_t*>(std::malloc(static_cast<std::size_t>(length) * sizeof(std::int32_t)));
            capacity = buffer != nullptr ? length : 0;
            if (buffer == nullptr) return nullptr;
        }
        // The returned array's elements are copied into buffer with GetIntArrayRegion, so no Java
        // array stays pinned while the compressor reads the band.
        auto elements = static_cast<jintArray>(env->CallObjectMethod(rows, band, static_cast<jlong>(first),
                                                                     static_cast<jint>(length)));
        if (elements == nullptr || env->ExceptionCheck()) return nullptr;
        // An array shorter than requested is refused rather than read past its end. Asking for 300
        // elements and getting 200 gives null.
        bool fits = env->GetArrayLength(elements) >= length;
        if (fits) env->GetIntArrayRegion(elements, 0, static_cast<jsize>(length), reinterpret_cast<jint*>(buffer));
        env->DeleteLocalRef(elements);
        // buffer stays valid until the next acquire or the destructor, which is why release has
        // nothing to give back.
        return fits && !env->ExceptionCheck() ? buffer : nullptr;
    }
    void release() override {}

private:
    JNIEnv* env;
    jobject rows;
    std::int64_t total;
    jmethodID band = nullptr;
    std::int32_t* buffer = nullptr;
    std::int64_t capacity = 0;
};

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_org_vornnative_internal_Natives_copyToClipboard(JNIEnv* env, jclass,
                                                                                     jstring text, jobjectArray said) {
    Call call(env);
    JavaText converted(env, text);
    // The service runs only when the text converted. Otherwise refused has already noted why.
    bool done = call.took(converted, "the text") && services::copyToClipboard(converted.view());
    return call.finish(done, said);
}

extern "C" JNIEXPORT jint JNICALL Java_org_vornnative_internal_Natives_showFile(JNIEnv* env, jclass,
                                                                              jstring directory, jstring file,
                                                                              jobjectArray said) {
    Call call(env);
    JavaText directoryText(env, directory);
    JavaText fileText(env, file);
    bool done = call.took(directoryText, "the directory") && call.took(fileText, "the file") &&
                services::showFile(directoryText.view(), fileText.view());
    return call.finish(done, said);
}

extern "C" JNIEXPORT jint JNICALL Java_org_vornnative_internal_Natives_makeCab(JNIEnv* env, jclass,
                                                                             jobjectArray entries,
                                                                             jobjectArray storedNames,
                                                                             jstring cabDirectory, jstring cabName,
                                                                             jobjectArray said) {
    Call call(env);
    JavaTextList list(env, entries);
    JavaTextList names(env, storedNames);
    JavaText directory(env, cabDirectory);
    JavaText name(env, cabName);
    bool done = call.took(list, "an entry") && call.took(names, "a stored name") &&
                call.took(directory, "the cabinet's folder") && call.took(name, "the cabinet's name");
    // The two lists pair up by index, so a difference in count is refused before makeCab. The
    // comparison is only meaningful once both lists are valid, hence done is tested first.
    if (done && names.count() != list.count()) {
        collectSaying(Said::note, "Entries and stored names differ in number", "");
        done = false;
    }
    // When done is already false, makeCab is skipped, and the first reason noted stays the only
    // one.
    done = done && services::makeCab(list.list(), names.list(), list.count(), directory.view(), name.view());
    return call.finish(done, said);
}

extern "C" JNIEXPORT jint JNICALL Java_org_vornnative_internal_Natives_makeTransparent(JNIEnv* env, jclass,
                                                                                     jstring gifFile,
                                                                                     jobjectArray said) {
    JavaText name(env, gifFile);
    // name is declared before call, so its bytes outlive the Call. A trace with no name of its own
    // then reports the GIF file.
    Call call(env, name.valid() ? name.view().data() : nullptr);
    bool done = call.took(name, "the GIF file's name") && services::makeTransparent(name.view());
    return call.finish(done, said);
}

extern "C" JNIEXPORT jint JNICALL Java_org_vornnative_internal_Natives_saveJPEG(JNIEnv* env, jclass,
                                                                              jstring jpegFile, jintArray pixels,
                                                                              jint width, jint height,
                                                                              jobjectArray said) {
    Call call(env);
    JavaText name(env, jpegFile);
    bool done = call.took(name, "the JPEG file's name");
    // CriticalBands asks for the array's length in its constructor, so a null array is refused
    // here, before it gets there.
    if (done && pixels == nullptr) {
        collectSaying(Said::note, "No pixels", "");
        done = false;
    }
    if (done) {
        // Scoped to this block, so its destructor gives back any band still held before finish
        // makes its JNI calls.
        CriticalBands bands(env, pixels);
        done = services::saveJpeg(name.view(), bands, width, height);
    }
    return call.finish(done, said);
}

extern "C" JNIEXPORT jint JNICALL Java_org_vornnative_internal_Natives_saveImage(JNIEnv* env, jclass,
                                                                               jstring jpegFile, jobject rows,
                                                                               jint width, jint height,
                                                                               jobjectArray said) {
    Call call(env);
    JavaText name(env, jpegFile);
    bool done = call.took(name, "the JPEG file's name");
    if (done && rows == nullptr) {
        collectSaying(Said::note, "No pixels", "");
        done = false;
    }
    if (done) {
        // The total is width times height in 64 bits: 50000 by 50000 gives 2500000000 rather than
        // a wrapped int.
        ImageBands bands(env, rows, static_cast<std::int64_t>(width) * height);
        done = services::saveJpeg(name.view(), bands, width, height);
    }
    return call.finish(done, said);
}

extern "C" JNIEXPORT jint JNICALL Java_org_vornnative_internal_Natives_wav2au(JNIEnv* env, jclass, jstring wavFile,
                                                                            jstring auFile, jobjectArray said) {
    JavaText wav(env, wavFile);
    // wav is converted before call for the same reason as in makeTransparent. au follows and is
    // checked only after wav passes.
    Call call(env, wav.valid() ? wav.view().data() : nullptr);
    JavaText au(env, auFile);
    bool done = call.took(wav, "the WAV file's name") && call.took(au, "the AU file's name") &&
                services::wav2au(wav.view(), au.view());
    return call.finish(done, said);
}
