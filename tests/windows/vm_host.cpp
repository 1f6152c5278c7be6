// vm_host: plays both Java VMs that load the 32-bit VornNative.dll.
//
//   vm_host jni COMMAND ARGS...  a 32-bit JNI VM: its own JNIEnv, the entry
//                                points found by their __stdcall names and
//                                called as __stdcall
//   vm_host jni-copy COMMAND ...  the same VM, but one that lends a copy of
//                                an int[] instead of pinning it
//   vm_host rni COMMAND ARGS...  the raw-interface VM: msjava.dll (the
//                                stand-in) loaded before the DLL, the raw
//                                exports called with its handles
//   vm_host abi                  both names of every JNI entry point, and
//                                the stack pointer kept over many calls
//   vm_host no-vm FILE.gif       the raw exports without msjava.dll loaded
//
// COMMAND is one of vorn's: copy-to-clipboard, show-file, make-cab,
// make-transparent, save-jpeg, wav2au, with the same arguments. Exit status:
// 0 when the method returned 1, 1 when it returned 0, 2 for a usage error,
// 3 when the host saw the library break a rule of the VM. Boxes come out as
// "caption: text" lines on standard error, as from vorn; a VM shows no
// traces, so neither does this host.
#include <windows.h>

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/ppm.h"
#include "vm/vm.h"

extern "C" __declspec(dllexport) void vornPresentMessageBox(const char* caption, const char* text, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
}

namespace {

// ---- The JNI VM's objects and its JNIEnv ----------------------------------

struct HostString {
    std::vector<jchar> characters;
};
struct HostStringArray {
    std::vector<HostString*> elements;
};
struct HostIntArray {
    const std::int32_t* elements;
    jsize length;
    std::int32_t* copy = nullptr;  // lent in place of the elements
};

bool copyArrays = false;

// What the library did with the VM, checked after every call.
struct Ledger {
    long charsOut = 0;      // GetStringChars not yet released
    long localRefs = 0;     // array elements handed out, not yet deleted
    int critical = 0;       // open critical regions
    long callsInCritical = 0;
    long badReleases = 0;   // a release of something not handed out
    long calls = 0;
};
Ledger ledger;

void noteCall() {
    ++ledger.calls;
    if (ledger.critical > 0) ++ledger.callsInCritical;
}

HostString* stringOf(jobject object) { return reinterpret_cast<HostString*>(object); }

jboolean JNICALL exceptionCheck(JNIEnv*) {
    noteCall();
    return JNI_FALSE;
}

void JNICALL exceptionClear(JNIEnv*) { noteCall(); }

jsize JNICALL getStringLength(JNIEnv*, jstring string) {
    noteCall();
    return static_cast<jsize>(stringOf(string)->characters.size());
}

// A fresh copy each time, wiped when given back: a read after the release
// reads nonsense instead of the right characters.
const jchar* JNICALL getStringChars(JNIEnv*, jstring string, jboolean* isCopy) {
    noteCall();
    const std::vector<jchar>& characters = stringOf(string)->characters;
    auto* copy = static_cast<jchar*>(std::malloc((characters.size() + 1) * sizeof(jchar)));
    if (copy == nullptr) return nullptr;
    if (!characters.empty()) std::memcpy(copy, characters.data(), characters.size() * sizeof(jchar));
    copy[characters.size()] = 0;
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    ++ledger.charsOut;
    return copy;
}

void JNICALL releaseStringChars(JNIEnv*, jstring string, const jchar* characters) {
    noteCall();
    if (characters == nullptr || ledger.charsOut == 0) {
        ++ledger.badReleases;
        return;
    }
    --ledger.charsOut;
    std::memset(const_cast<jchar*>(characters), 0xA5, stringOf(string)->characters.size() * sizeof(jchar));
    std::free(const_cast<jchar*>(characters));
}

// Only string arrays and int arrays exist here; the VM knows which is which.
std::vector<const void*> intArrays;

bool isIntArray(jarray array) {
    for (const void* known : intArrays)
        if (known == array) return true;
    return false;
}

jsize JNICALL getArrayLength(JNIEnv*, jarray array) {
    noteCall();
    if (isIntArray(array)) return reinterpret_cast<HostIntArray*>(array)->length;
    return static_cast<jsize>(reinterpret_cast<HostStringArray*>(array)->elements.size());
}

jobject JNICALL getObjectArrayElement(JNIEnv*, jobjectArray array, jsize index) {
    noteCall();
    auto* strings = reinterpret_cast<HostStringArray*>(array);
    if (index < 0 || static_cast<std::size_t>(index) >= strings->elements.size()) return nullptr;
    ++ledger.localRefs;
    return reinterpret_cast<jobject>(strings->elements[static_cast<std::size_t>(index)]);
}

void JNICALL deleteLocalRef(JNIEnv*, jobject object) {
    noteCall();
    if (object == nullptr || ledger.localRefs == 0) {
        ++ledger.badReleases;
        return;
    }
    --ledger.localRefs;
}

// A copy is wiped when given back: a read after the release reads nonsense.
void* JNICALL getPrimitiveArrayCritical(JNIEnv*, jarray array, jboolean* isCopy) {
    noteCall();
    if (!isIntArray(array)) return nullptr;
    auto* ints = reinterpret_cast<HostIntArray*>(array);
    if (isCopy != nullptr) *isCopy = copyArrays ? JNI_TRUE : JNI_FALSE;
    if (!copyArrays) {
        ++ledger.critical;
        return const_cast<std::int32_t*>(ints->elements);
    }
    if (ints->copy != nullptr) return nullptr;  // one copy at a time is all this VM lends
    std::size_t bytes = static_cast<std::size_t>(ints->length) * sizeof(std::int32_t);
    ints->copy = static_cast<std::int32_t*>(std::malloc(bytes > 0 ? bytes : 1));
    if (ints->copy == nullptr) return nullptr;
    if (bytes > 0) std::memcpy(ints->copy, ints->elements, bytes);
    ++ledger.critical;
    return ints->copy;
}

void JNICALL releasePrimitiveArrayCritical(JNIEnv*, jarray array, void* elements, jint) {
    ++ledger.calls;
    auto* ints = isIntArray(array) ? reinterpret_cast<HostIntArray*>(array) : nullptr;
    const void* lent = ints == nullptr ? nullptr : copyArrays ? ints->copy : ints->elements;
    if (ledger.critical == 0 || lent == nullptr || elements != lent) {
        ++ledger.badReleases;
        return;
    }
    --ledger.critical;
    if (copyArrays) {
        std::memset(ints->copy, 0xA5, static_cast<std::size_t>(ints->length) * sizeof(std::int32_t));
        std::free(ints->copy);
        ints->copy = nullptr;
    }
}

JNINativeInterface_ makeTable() {
    JNINativeInterface_ table;
    std::memset(&table, 0, sizeof table);  // a function the bridge should not call crashes it
    table.ExceptionCheck = exceptionCheck;
    table.ExceptionClear = exceptionClear;
    table.GetStringLength = getStringLength;
    table.GetStringChars = getStringChars;
    table.ReleaseStringChars = releaseStringChars;
    table.GetArrayLength = getArrayLength;
    table.GetObjectArrayElement = getObjectArrayElement;
    table.DeleteLocalRef = deleteLocalRef;
    table.GetPrimitiveArrayCritical = getPrimitiveArrayCritical;
    table.ReleasePrimitiveArrayCritical = releasePrimitiveArrayCritical;
    return table;
}

const JNINativeInterface_ table = makeTable();
JNIEnv environment{&table};
JNIEnv* const env = &environment;

// The ledger after a call: everything handed out came back, nothing was
// asked of the VM inside a critical region.
bool ledgerBalanced(const char* what) {
    if (ledger.charsOut == 0 && ledger.localRefs == 0 && ledger.critical == 0 && ledger.callsInCritical == 0 &&
        ledger.badReleases == 0)
        return true;
    std::fprintf(stderr, "vm_host: %s: chars out %ld, local refs %ld, critical %d, calls in critical %ld, bad releases %ld\n",
                 what, ledger.charsOut, ledger.localRefs, ledger.critical, ledger.callsInCritical, ledger.badReleases);
    return false;
}

// The names' bytes as a Java string: the tests' names are ASCII, where the
// UTF-16 characters are the bytes.
HostString javaString(const char* text) {
    HostString string;
    for (const char* p = text; *p != '\0'; ++p) string.characters.push_back(static_cast<unsigned char>(*p));
    return string;
}

jstring handleOf(HostString& string) { return reinterpret_cast<jstring>(&string); }

// ---- The JNI entry points, typed from the Java class's native methods -----

using CopyToClipboard = jint(JNICALL*)(JNIEnv*, jclass, jstring);
using ShowFile = jint(JNICALL*)(JNIEnv*, jclass, jstring, jstring);
using MakeCab = jint(JNICALL*)(JNIEnv*, jclass, jobjectArray, jstring, jstring);
using MakeTransparent = jint(JNICALL*)(JNIEnv*, jclass, jstring);
using SaveJpeg = jint(JNICALL*)(JNIEnv*, jclass, jstring, jintArray, jint, jint);
using Wav2au = jint(JNICALL*)(JNIEnv*, jclass, jstring, jstring);

// What a 32-bit JVM adds after the name: the bytes of the arguments, each
// taking whole 4-byte stack slots.
template <typename Result, typename... Arguments>
constexpr int argumentBytes(Result(JNICALL*)(Arguments...)) {
    return (0 + ... + static_cast<int>((sizeof(Arguments) + 3) / 4 * 4));
}

static_assert(argumentBytes(CopyToClipboard{}) == 12);
static_assert(argumentBytes(SaveJpeg{}) == 24);

HMODULE library;

FARPROC lookUp(const std::string& name) { return GetProcAddress(library, name.c_str()); }

// The entry point as a JVM finds it: the __stdcall name first.
template <typename Function>
Function entry(const char* method, bool decorated = true) {
    std::string plain = std::string("Java_VornNative_") + method;
    FARPROC address = decorated ? lookUp("_" + plain + "@" + std::to_string(argumentBytes(Function{}))) : lookUp(plain);
    Function function = nullptr;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

bool loadLibrary() {
    library = LoadLibraryA("VornNative.dll");
    if (library == nullptr) std::fprintf(stderr, "vm_host: VornNative.dll did not load (%lu)\n", GetLastError());
    return library != nullptr;
}

// ---- The raw-interface VM's exports -----------------------------------------

using RawVersion = std::int32_t (*)();
using Raw1 = std::int32_t (*)(vm::Handle, vm::Handle);
using Raw2 = std::int32_t (*)(vm::Handle, vm::Handle, vm::Handle);
using Raw3 = std::int32_t (*)(vm::Handle, vm::Handle, vm::Handle, vm::Handle);
using RawJpeg = std::int32_t (*)(vm::Handle, vm::Handle, vm::Handle, std::int32_t, std::int32_t);

template <typename Function>
Function raw(const char* name) {
    FARPROC address = lookUp(name);
    Function function = nullptr;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// ---- One service call, either way -----------------------------------------

struct Call {
    const char* command;
    int minArgs;
    int maxArgs;  // -1: no limit
};

const Call calls[] = {
    {"copy-to-clipboard", 1, 1}, {"show-file", 2, 2}, {"make-cab", 2, -1},
    {"make-transparent", 1, 1},  {"save-jpeg", 2, 2}, {"wav2au", 2, 2},
};

// The method's result, or -1 when the host could not make the call.
int jniCall(const char* command, int argc, char** argv) {
    std::vector<HostString> strings;
    strings.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) strings.push_back(javaString(argv[i]));
    jclass receiver = nullptr;  // static methods get their class; never read
    if (std::strcmp(command, "copy-to-clipboard") == 0) {
        auto method = entry<CopyToClipboard>("copyToClipboard");
        return method != nullptr ? method(env, receiver, handleOf(strings[0])) : -1;
    }
    if (std::strcmp(command, "show-file") == 0) {
        auto method = entry<ShowFile>("showFile");
        return method != nullptr ? method(env, receiver, handleOf(strings[0]), handleOf(strings[1])) : -1;
    }
    if (std::strcmp(command, "make-cab") == 0) {
        HostStringArray entries;
        for (int i = 2; i < argc; ++i) entries.elements.push_back(&strings[static_cast<std::size_t>(i)]);
        auto method = entry<MakeCab>("makeCab");
        return method != nullptr ? method(env, receiver, reinterpret_cast<jobjectArray>(&entries),
                                          handleOf(strings[0]), handleOf(strings[1]))
                                 : -1;
    }
    if (std::strcmp(command, "make-transparent") == 0) {
        auto method = entry<MakeTransparent>("makeTransparent");
        return method != nullptr ? method(env, receiver, handleOf(strings[0])) : -1;
    }
    if (std::strcmp(command, "save-jpeg") == 0) {
        PpmPicture picture;
        const char* problem = "";
        if (!picture.read(argv[0], problem)) {
            std::fprintf(stderr, "vm_host: save-jpeg: %s: %s\n", argv[0], problem);
            return 0;
        }
        HostIntArray pixels{picture.elements(), picture.width() * picture.height()};
        intArrays.push_back(&pixels);
        auto method = entry<SaveJpeg>("saveJPEG");
        int result = method != nullptr ? method(env, receiver, handleOf(strings[1]), reinterpret_cast<jintArray>(&pixels),
                                                picture.width(), picture.height())
                                       : -1;
        intArrays.clear();
        return result;
    }
    auto method = entry<Wav2au>("wav2au");
    return method != nullptr ? method(env, receiver, handleOf(strings[0]), handleOf(strings[1])) : -1;
}

int rniCall(const char* command, int argc, char** argv) {
    std::vector<vm::LocalString*> strings;
    for (int i = 0; i < argc; ++i) strings.push_back(new vm::LocalString(argv[i]));
    auto handle = [&](int i) { return strings[static_cast<std::size_t>(i)]->handle(); };
    int result = -1;
    if (std::strcmp(command, "copy-to-clipboard") == 0) {
        if (auto method = raw<Raw1>("VornNative_copyToClipboard")) result = method(0, handle(0));
    } else if (std::strcmp(command, "show-file") == 0) {
        if (auto method = raw<Raw2>("VornNative_showFile")) result = method(0, handle(0), handle(1));
    } else if (std::strcmp(command, "make-cab") == 0) {
        std::vector<vm::Handle> entries;
        for (int i = 2; i < argc; ++i) entries.push_back(handle(i));
        vm::StringArray array(entries.data(), static_cast<std::int32_t>(entries.size()));
        if (auto method = raw<Raw3>("VornNative_makeCab")) result = method(0, array.handle(), handle(0), handle(1));
    } else if (std::strcmp(command, "make-transparent") == 0) {
        if (auto method = raw<Raw1>("VornNative_makeTransparent")) result = method(0, handle(0));
    } else if (std::strcmp(command, "save-jpeg") == 0) {
        PpmPicture picture;
        const char* problem = "";
        if (!picture.read(argv[0], problem)) {
            std::fprintf(stderr, "vm_host: save-jpeg: %s: %s\n", argv[0], problem);
            result = 0;
        } else if (auto method = raw<RawJpeg>("VornNative_saveJPEG")) {
            result = method(0, handle(1), picture.handle(), picture.width(), picture.height());
        }
    } else if (auto method = raw<Raw2>("VornNative_wav2au")) {
        result = method(0, handle(0), handle(1));
    }
    for (vm::LocalString* string : strings) delete string;
    return result;
}

int runService(bool jni, int argc, char** argv) {
    if (argc < 1) return 2;
    const Call* call = nullptr;
    for (const Call& candidate : calls)
        if (std::strcmp(candidate.command, argv[0]) == 0) call = &candidate;
    int count = argc - 1;
    if (call == nullptr || count < call->minArgs || (call->maxArgs >= 0 && count > call->maxArgs)) {
        std::fprintf(stderr, "vm_host: usage: vm_host jni|jni-copy|rni COMMAND ARGS...\n");
        return 2;
    }
    if (!jni && LoadLibraryA("msjava.dll") == nullptr) {
        std::fprintf(stderr, "vm_host: msjava.dll did not load\n");
        return 3;
    }
    if (!loadLibrary()) return 3;
    // The raw-interface VM asks the library's interface version first.
    auto version = raw<RawVersion>("RNIGetCompatibleVersion");
    if (!jni && (version == nullptr || version() != 131072)) {
        std::fprintf(stderr, "vm_host: RNIGetCompatibleVersion is not 131072\n");
        return 3;
    }
    int result = jni ? jniCall(call->command, count, argv + 1) : rniCall(call->command, count, argv + 1);
    if (result < 0) {
        std::fprintf(stderr, "vm_host: %s: no entry point\n", call->command);
        return 3;
    }
    if (jni && !ledgerBalanced(call->command)) return 3;
    return result == 1 ? 0 : 1;
}

// ---- abi: names and the stack ----------------------------------------------

int failures = 0;

void expect(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

#define READ_STACK_POINTER(into) asm volatile("movl %%esp, %0" : "=r"(into))

constexpr int rounds = 5000;

// Each entry point, by each name, called many times with arguments it refuses
// at once and with names of files that do not exist: a callee that took
// other than the caller's bytes off the stack moves the stack pointer.
__attribute__((noinline)) bool stackKept(bool decorated, const char* tag) {
    auto copyToClipboard = entry<CopyToClipboard>("copyToClipboard", decorated);
    auto showFile = entry<ShowFile>("showFile", decorated);
    auto makeCab = entry<MakeCab>("makeCab", decorated);
    auto makeTransparent = entry<MakeTransparent>("makeTransparent", decorated);
    auto saveJpeg = entry<SaveJpeg>("saveJPEG", decorated);
    auto wav2au = entry<Wav2au>("wav2au", decorated);
    if (!copyToClipboard || !showFile || !makeCab || !makeTransparent || !saveJpeg || !wav2au) return false;
    HostString missing = javaString(tag);
    HostString output = javaString("vm_host-no-such-folder\\out.au");
    HostStringArray entries;
    entries.elements.push_back(&missing);
    std::int32_t pixel = 0x123456;
    HostIntArray pixels{&pixel, 1};
    intArrays.push_back(&pixels);
    std::uintptr_t before = 0;
    std::uintptr_t after = 0;
    int refused = 0;
    READ_STACK_POINTER(before);
    for (int i = 0; i < rounds; ++i) {
        refused += copyToClipboard(env, nullptr, nullptr) == 0;
        refused += showFile(env, nullptr, nullptr, nullptr) == 0;
        refused += makeCab(env, nullptr, nullptr, nullptr, nullptr) == 0;
        refused += makeTransparent(env, nullptr, nullptr) == 0;
        refused += saveJpeg(env, nullptr, nullptr, nullptr, 1, 1) == 0;
        refused += wav2au(env, nullptr, nullptr, nullptr) == 0;
        if (i % 50 == 0) {
            refused += makeTransparent(env, nullptr, handleOf(missing)) == 0;
            refused += wav2au(env, nullptr, handleOf(missing), handleOf(output)) == 0;
            refused += saveJpeg(env, nullptr, handleOf(output), reinterpret_cast<jintArray>(&pixels), 1, 1) == 0;
            refused += makeCab(env, nullptr, reinterpret_cast<jobjectArray>(&entries), nullptr, handleOf(missing)) == 0;
        }
    }
    READ_STACK_POINTER(after);
    intArrays.clear();
    std::printf("%s names: stack pointer %#lx before, %#lx after; %d of %d calls refused\n", decorated ? "__stdcall" : "plain",
                static_cast<unsigned long>(before), static_cast<unsigned long>(after), refused, rounds * 6 + rounds / 50 * 4);
    return before == after && refused == rounds * 6 + rounds / 50 * 4;
}

int runAbi() {
    if (!loadLibrary()) return 3;
    struct Names {
        const char* method;
        int bytes;
    };
    const Names names[] = {
        {"copyToClipboard", argumentBytes(CopyToClipboard{})}, {"showFile", argumentBytes(ShowFile{})},
        {"makeCab", argumentBytes(MakeCab{})},                 {"makeTransparent", argumentBytes(MakeTransparent{})},
        {"saveJPEG", argumentBytes(SaveJpeg{})},               {"wav2au", argumentBytes(Wav2au{})},
    };
    for (const Names& name : names) {
        std::string plain = std::string("Java_VornNative_") + name.method;
        std::string decorated = "_" + plain + "@" + std::to_string(name.bytes);
        FARPROC byPlain = lookUp(plain);
        FARPROC byDecorated = lookUp(decorated);
        std::string what = decorated + " and " + plain + " are one function";
        expect(byPlain != nullptr && byPlain == byDecorated, what.c_str());
    }
    auto version = raw<RawVersion>("RNIGetCompatibleVersion");
    expect(version != nullptr && version() == 131072, "RNIGetCompatibleVersion gives 131072");
    expect(stackKept(true, "vm_host-missing.gif"), "the stack pointer is kept over the __stdcall names' calls");
    expect(stackKept(false, "vm_host-missing.wav"), "the stack pointer is kept over the plain names' calls");
    expect(ledgerBalanced("abi"), "every string, element and critical region given back");
    return failures == 0 ? 0 : 1;
}

// ---- no-vm: the raw exports in a process without msjava.dll -----------------

std::string contents(const char* path) {
    std::string bytes;
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr) return bytes;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
    std::fclose(in);
    return bytes;
}

int runNoVm(const char* gif) {
    expect(GetModuleHandleA("msjava.dll") == nullptr, "msjava.dll is not loaded");
    if (!loadLibrary()) return 3;
    expect(GetModuleHandleA("msjava.dll") == nullptr, "loading VornNative.dll loads no msjava.dll");
    std::string original = contents(gif);
    expect(!original.empty(), "the GIF is read");
    vm::LocalString name(gif);
    vm::LocalString other("vm_host-out.au");
    vm::Handle entryHandles[] = {name.handle()};
    vm::StringArray entries(entryHandles, 1);
    vm::IntArray pixels(1);
    auto version = raw<RawVersion>("RNIGetCompatibleVersion");
    expect(version != nullptr && version() == 131072, "RNIGetCompatibleVersion gives 131072 without the VM's library");
    struct Refused {
        const char* what;
        std::int32_t result;
    };
    auto call1 = raw<Raw1>("VornNative_copyToClipboard");
    auto call2 = raw<Raw2>("VornNative_showFile");
    auto call3 = raw<Raw3>("VornNative_makeCab");
    auto call4 = raw<Raw1>("VornNative_makeTransparent");
    auto call5 = raw<RawJpeg>("VornNative_saveJPEG");
    auto call6 = raw<Raw2>("VornNative_wav2au");
    if (!call1 || !call2 || !call3 || !call4 || !call5 || !call6) {
        expect(false, "the raw exports are found");
        return 1;
    }
    const Refused refused[] = {
        {"copyToClipboard", call1(0, name.handle())},
        {"showFile", call2(0, name.handle(), name.handle())},
        {"makeCab", call3(0, entries.handle(), other.handle(), other.handle())},
        {"makeTransparent", call4(0, name.handle())},
        {"saveJPEG", call5(0, other.handle(), pixels.handle(), 1, 1)},
        {"wav2au", call6(0, name.handle(), other.handle())},
    };
    for (const Refused& call : refused) {
        std::string what = std::string("VornNative_") + call.what + " returns 0 without the VM's library";
        expect(call.result == 0, what.c_str());
    }
    expect(contents(gif) == original, "the GIF is untouched");
    expect(GetFileAttributesA("vm_host-out.au") == INVALID_FILE_ATTRIBUTES, "no output file is made");

    // A JNI VM has no msjava.dll: its calls read their strings through JNIEnv.
    HostString javaName = javaString(gif);
    auto makeTransparent = entry<MakeTransparent>("makeTransparent");
    expect(makeTransparent != nullptr && makeTransparent(env, nullptr, handleOf(javaName)) == 1,
           "Java_VornNative_makeTransparent works without the VM's library");
    std::string transparent = contents(gif);
    expect(transparent != original, "and it rewrote the GIF");
    expect(ledgerBalanced("no-vm"), "every string given back");

    // Once the VM's library is there, the raw exports find it.
    expect(LoadLibraryA("msjava.dll") != nullptr, "msjava.dll loads");
    std::int32_t result = call4(0, name.handle());
    expect(result == 1, "VornNative_makeTransparent works once msjava.dll is loaded");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "jni") == 0) return runService(true, argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "jni-copy") == 0) {
        copyArrays = true;
        return runService(true, argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "rni") == 0) return runService(false, argc - 2, argv + 2);
    if (argc == 2 && std::strcmp(argv[1], "abi") == 0) return runAbi();
    if (argc == 3 && std::strcmp(argv[1], "no-vm") == 0) return runNoVm(argv[2]);
    std::fprintf(stderr, "usage: vm_host jni|jni-copy|rni COMMAND ARGS... | abi | no-vm FILE.gif\n");
    return 2;
}
