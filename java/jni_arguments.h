// The JNI bridges' arguments as the services take them: Java strings as
// UTF-8 bytes (from their UTF-16 characters, not JNI's modified UTF-8, whose
// zero and supplementary characters the file system would not understand),
// String[] as lists of them, int[] lent a band at a time. Shared by the
// entry points of VornNative and of org.vornnative.internal.Natives.
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

#include "image/pixel_source.h"
#include "java/utf8.h"

namespace jni_arguments {

// A Java string as UTF-8 bytes; not valid() for a null string, an unpaired
// surrogate or exhausted memory.
class JavaText {
public:
    JavaText() = default;
    JavaText(JNIEnv* env, jstring string) { convert(env, string); }
    JavaText(const JavaText&) = delete;
    JavaText& operator=(const JavaText&) = delete;

    bool convert(JNIEnv* env, jstring string) {
        if (string == nullptr || env->ExceptionCheck()) return false;
        jsize length = env->GetStringLength(string);
        const jchar* characters = env->GetStringChars(string, nullptr);
        if (characters == nullptr) return false;
        converted = text.convert(reinterpret_cast<const std::uint16_t*>(characters), static_cast<std::size_t>(length));
        env->ReleaseStringChars(string, characters);
        return converted;
    }
    bool valid() const { return converted; }
    std::string_view view() const { return {text.bytes() != nullptr ? text.bytes() : "", text.size()}; }

private:
    Utf8Text text;
    bool converted = false;
};

// A Java String[] as UTF-8 texts; not valid() for a null array, a null or
// unconvertible element, or exhausted memory.
class JavaTextList {
public:
    JavaTextList(JNIEnv* env, jobjectArray array) {
        if (array == nullptr) return;
        jsize length = env->GetArrayLength(array);
        std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;
        texts = new (std::nothrow) JavaText[count > 0 ? count : 1];
        views = static_cast<std::string_view*>(std::calloc(count > 0 ? count : 1, sizeof(std::string_view)));
        if (texts == nullptr || views == nullptr) return;
        for (std::size_t i = 0; i < count; ++i) {
            if (env->ExceptionCheck()) return;
            auto element = static_cast<jstring>(env->GetObjectArrayElement(array, static_cast<jsize>(i)));
            if (element == nullptr) return;
            bool converted = texts[i].convert(env, element);
            env->DeleteLocalRef(element);
            if (!converted) return;
            views[i] = texts[i].view();
        }
        size = count;
        complete = true;
    }
    ~JavaTextList() {
        delete[] texts;
        std::free(views);
    }
    JavaTextList(const JavaTextList&) = delete;
    JavaTextList& operator=(const JavaTextList&) = delete;

    bool valid() const { return complete; }
    const std::string_view* list() const { return views; }
    std::size_t count() const { return size; }

private:
    JavaText* texts = nullptr;
    std::string_view* views = nullptr;
    std::size_t size = 0;
    bool complete = false;
};

// Told when a critical region opens and closes: between the two the thread
// may make no JNI call at all.
class CriticalRegionWatcher {
public:
    virtual void enterCritical() = 0;
    virtual void leaveCritical() = 0;

protected:
    ~CriticalRegionWatcher() = default;
};

// A Java int[] lent a band at a time: the collector waits while a critical
// region is open, so one is held only while the compressor reads a band.
// Where the JVM hands out a copy instead, the collector never waits for it,
// and the one copy serves the whole save.
class CriticalBands : public PixelSource {
public:
    CriticalBands(JNIEnv* env, jintArray array, CriticalRegionWatcher* watcher = nullptr)
        : env(env), array(array), length(env->GetArrayLength(array)), watcher(watcher) {}
    ~CriticalBands() override { giveBack(); }
    CriticalBands(const CriticalBands&) = delete;
    CriticalBands& operator=(const CriticalBands&) = delete;

    std::int64_t count() const override { return length; }
    const std::int32_t* acquire(std::int64_t first, std::int64_t) override {
        if (elements == nullptr) {
            jboolean isCopy = JNI_FALSE;
            elements = static_cast<const std::int32_t*>(env->GetPrimitiveArrayCritical(array, &isCopy));
            if (elements == nullptr) {  // the JVM could not pin or copy the array: memory that cannot be had
                env->ExceptionClear();
                return nullptr;
            }
            if (watcher != nullptr) watcher->enterCritical();
            copied = isCopy == JNI_TRUE;
        }
        return elements + first;
    }
    void release() override {
        if (!copied) giveBack();
    }

private:
    void giveBack() {
        if (elements == nullptr) return;
        // read only: nothing to copy back
        env->ReleasePrimitiveArrayCritical(array, const_cast<std::int32_t*>(elements), JNI_ABORT);
        elements = nullptr;
        if (watcher != nullptr) watcher->leaveCritical();
    }

    JNIEnv* env;
    jintArray array;
    jsize length;
    const std::int32_t* elements = nullptr;
    bool copied = false;
    CriticalRegionWatcher* watcher;
};

}  // namespace jni_arguments
