#include "cabinet/cabinet_builder.h"


#include <climits>
#include <cstdio>
#include <cstring>

#include "cabinet/cabinet_callbacks.h"
#include "platform/files.h"
#include "platform/library_loader.h"
#include "platform/program_export.h"
#include "platform/runtime.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/paths.h"

namespace {

constexpr ULONG unlimited = 0x7FFFFFFF;
constexpr USHORT cabinetSetId = 12345;
// The cabinet format separates folders in a stored name with a backslash,
// and extractors on Windows make the folders from it.
constexpr char cabinetSeparator = '\\';

void copyText(char* errorText, const char* text) {
    std::size_t length = strnlen(text, errorTextSize - 1);
    std::memcpy(errorText, text, length);
    errorText[length] = '\0';
}

// "%s: '%s'"; an entry too long for the buffer is cut at a character
// boundary and marked with "...", so the text stays one well-formed line.
void copyAddFailure(char* errorText, const char* text, const char* entry) {
    std::size_t textLength = std::strlen(text);
    std::size_t entryLength = std::strlen(entry);
    bool cut = textLength + 4 + entryLength > static_cast<std::size_t>(errorTextSize - 1);
    if (cut) {
        entryLength = errorTextSize - 1 - textLength - 4 - 3;
        while (entryLength > 0 && (static_cast<unsigned char>(entry[entryLength]) & 0xC0) == 0x80) --entryLength;
    }
    char* at = errorText;
    auto append = [&at](const char* bytes, std::size_t count) {
        std::memcpy(at, bytes, count);
        at += count;
    };
    append(text, textLength);
    append(": '", 3);
    append(entry, entryLength);
    if (cut) append("...", 3);
    append("'", 2);  // with the terminating zero
}

// Prints the failed call's line and leaves its text; always false.
bool fail(const char* call, const ERF& erf, char* errorText) {
    const char* text = cabinetErrorText(erf.erfOper);
    char line[128];
    std::snprintf(line, sizeof line, "%s() failed: code %d [%s]", call, erf.erfOper, text);
    printLine(line);
    copyText(errorText, text);
    return false;
}

// The name an entry is stored under: on Linux each '/' becomes the format's
// separator (the file is still read from the entry as given); on Windows
// the entry already uses it. A name too long for the format is passed as it
// is, for the library to refuse.
const char* storedName(const char* entry, char (&stored)[CB_MAX_FILENAME]) {
#ifdef _WIN32
    (void)stored;
    return entry;
#else
    std::size_t length = strnlen(entry, CB_MAX_FILENAME);
    if (length == CB_MAX_FILENAME || std::memchr(entry, '/', length) == nullptr) return entry;
    for (std::size_t i = 0; i <= length; ++i) stored[i] = entry[i] == '/' ? cabinetSeparator : entry[i];
    return stored;
#endif
}

// The library writes the cabinet under a fresh name beside the one asked
// for, and it is renamed into place only once it is whole: a full disk or a
// failed build then leaves an existing cabinet exactly as it was, where the
// library alone would delete it with its own partial file. Through a
// symbolic link the cabinet it names is replaced, beside itself.
bool stageCabinet(OutputFile& cabinet, CCAB& params) {
    char target[PATH_MAX];
    int length = std::snprintf(target, sizeof target, "%s%s", params.szCabPath, params.szCab);
    if (length < 0 || length >= static_cast<int>(sizeof target) || !cabinet.stage(target)) return false;
    const char* staged = cabinet.stagedName();
    const char* slash = lastPathSeparator(staged);
    std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash - staged + 1) : 0;
    if (folder >= sizeof params.szCabPath || std::strlen(staged + folder) >= sizeof params.szCab) {
        cabinet.discard();
        return false;
    }
    std::memcpy(params.szCabPath, staged, folder);
    params.szCabPath[folder] = '\0';
    std::snprintf(params.szCab, sizeof params.szCab, "%s", staged + folder);
    return true;
}

// Windows also names folders from the root with a backslash or a drive, and
// separates them with either slash.
bool isAbsolute(const char* path) {
#ifdef _WIN32
    if (path[0] != '\0' && path[1] == ':') return true;
#endif
    return isPathSeparator(path[0]);
}

// The file an entry names: a relative entry inside the cabinet directory,
// as if that were the current directory; an absolute one, or any entry
// with no directory given, as it is. Held in a heap block of its size.
class SourceName {
public:
    SourceName(const char* directory, const char* entry) {
        std::size_t base = std::strlen(directory);
        if (base == 0 || isAbsolute(entry)) {
            name = entry;
            return;
        }
        bool separated = isPathSeparator(directory[base - 1]);
        std::size_t rest = std::strlen(entry);
        if (!joined.allocate(base + 1 + rest + 1)) return;
        char* at = joined.get();
        std::memcpy(at, directory, base);
        at += base;
        if (!separated) *at++ = '/';
        std::memcpy(at, entry, rest + 1);
        name = joined.get();
    }
    // Null when memory ran out.
    const char* get() const { return name; }

private:
    crt::Block joined;
    const char* name = nullptr;
};

}  // namespace

bool CabinetBinding::bind() {
    *this = CabinetBinding{};
    library = LoadLibraryA("CABINET");
    if (library == nullptr) return false;
    create = moduleExport<FCICreateFunction>(library, "FCICreate");
    addFile = moduleExport<FCIAddFileFunction>(library, "FCIAddFile");
    flushCabinet = moduleExport<FCIFlushCabinetFunction>(library, "FCIFlushCabinet");
    flushFolder = moduleExport<FCIFlushFolderFunction>(library, "FCIFlushFolder");
    destroy = moduleExport<FCIDestroyFunction>(library, "FCIDestroy");
    if (create == nullptr || addFile == nullptr || flushCabinet == nullptr || destroy == nullptr) {
        release();
        return false;
    }
    return true;
}

void CabinetBinding::release() {
    if (library != nullptr) FreeLibrary(library);
    *this = CabinetBinding{};
}

const char* cabinetErrorText(int code) {
    switch (code) {
        case FCIERR_NONE: return "No error";
        case FCIERR_OPEN_SRC: return "Failure opening file to be stored in cabinet";
        case FCIERR_READ_SRC: return "Failure reading file to be stored in cabinet";
        case FCIERR_ALLOC_FAIL: return "Insufficient memory in FCI";
        case FCIERR_TEMP_FILE: return "Could not create a temporary file";
        case FCIERR_BAD_COMPR_TYPE: return "Unknown compression type";
        case FCIERR_CAB_FILE: return "Could not create cabinet file";
        case FCIERR_USER_ABORT: return "Client requested abort";
        case FCIERR_MCI_FAIL: return "Failure compressing data";
        default: return "Unknown error";
    }
}

void initCabinetParams(CCAB* params, const char* cabDirectory, const char* cabName) {
    std::memset(params, 0, sizeof *params);
    params->cb = unlimited;
    params->cbFolderThresh = unlimited;
    params->iCab = 1;
    params->iDisk = 0;
    params->fFailOnIncompressible = 0;
    params->setID = cabinetSetId;
    std::snprintf(params->szCab, sizeof params->szCab, "%s", cabName);
    std::snprintf(params->szCabPath, sizeof params->szCabPath, "%s", cabDirectory);
}

HFCI createCabinetContext(CabinetBinding& binding, PERF perf, PFNFCIFILEPLACED pfnfcifp, PFNFCIALLOC pfna,
                          PFNFCIFREE pfnf, PFNFCIOPEN pfnopen, PFNFCIREAD pfnread, PFNFCIWRITE pfnwrite,
                          PFNFCICLOSE pfnclose, PFNFCISEEK pfnseek, PFNFCIDELETE pfndelete,
                          PFNFCIGETTEMPFILE pfnfcigtf, PCCAB pccab, void* pv) {
    if (!binding.bind()) return nullptr;
    HFCI context = binding.create(perf, pfnfcifp, pfna, pfnf, pfnopen, pfnread, pfnwrite, pfnclose, pfnseek, pfndelete,
                                  pfnfcigtf, pccab, pv);
    if (context == nullptr) binding.release();
    return context;
}

BOOL destroyCabinetContext(CabinetBinding& binding, HFCI context) {
    if (binding.destroy == nullptr) return 0;
    BOOL result = binding.destroy(context);
    if (result == 1) binding.release();
    return result;
}

namespace {

bool buildStaged(std::int32_t count, const char* const* entries, const char* const* storedNames,
                 const char* cabDirectory, CCAB& params, char* errorText) {
    ERF erf{libraryUnavailableCode, 0, 1};
    CabinetBinding binding;
    CabinetCallContext calls;
    HFCI context = createCabinetContext(binding, &erf, cabFilePlaced, cabAlloc, cabFree, cabOpen, cabRead, cabWrite,
                                        cabClose, cabSeek, cabDelete, cabGetTempFile, &params, &calls);
    if (context == nullptr) return fail("FCICreate", erf, errorText);

    for (std::int32_t i = 0; i < count; ++i) {
        const char* entry = entries[i];
        if (std::strcmp(entry, "+") == 0) {
            if (binding.flushFolder == nullptr || !binding.flushFolder(context, cabGetNextCabinet, cabStatus)) {
                fail("FCIFlushFolder", erf, errorText);
                destroyCabinetContext(binding, context);
                return false;
            }
            continue;
        }
        SourceName source(cabDirectory, entry);
        char stored[CB_MAX_FILENAME];
        // The library does not write through its name arguments.
        if (source.get() == nullptr ||
            !binding.addFile(context, const_cast<char*>(source.get()),
                             const_cast<char*>(storedName(storedNames != nullptr ? storedNames[i] : entry, stored)),
                             0, cabGetNextCabinet, cabStatus, cabGetOpenInfo, tcompTYPE_MSZIP)) {
            if (source.get() == nullptr) erf.erfOper = FCIERR_ALLOC_FAIL;
            fail("FCIAddFile", erf, errorText);
            copyAddFailure(errorText, cabinetErrorText(erf.erfOper), entry);
            // The printed line names no entry; a collecting host learns which.
            char named[64];
            std::snprintf(named, sizeof named, "%s: ", cabinetErrorText(erf.erfOper));
            noteRefusal(named, entry);
            destroyCabinetContext(binding, context);
            return false;
        }
    }
    if (!binding.flushCabinet(context, 0, cabGetNextCabinet, cabStatus)) {
        fail("FCIFlushCabinet", erf, errorText);
        destroyCabinetContext(binding, context);
        return false;
    }
    if (destroyCabinetContext(binding, context) != 1) return fail("FCIDestroy", erf, errorText);
    return true;
}

}  // namespace

int buildCabinet(std::int32_t count, const char* const* entries, const char* cabDirectory, const char* cabName,
                 char* errorText, const char* const* storedNames) {
    CCAB params;
    initCabinetParams(&params, cabDirectory, cabName);
    OutputFile cabinet;
    const ERF placing{FCIERR_CAB_FILE, 0, 1};
    if (!stageCabinet(cabinet, params)) {
        fail("FCIFlushCabinet", placing, errorText);
        return 0;
    }
    bool built = buildStaged(count, entries, storedNames, cabDirectory, params, errorText);
    // Not placed, the staged file goes with its owner.
    if (built && !cabinet.commit()) built = fail("FCIFlushCabinet", placing, errorText);
    return built ? 1 : 0;
}
