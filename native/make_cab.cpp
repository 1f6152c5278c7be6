#include <cstdint>
#include <cstring>

#include "cabinet/cabinet_builder.h"
#include "native/names.h"
#include "native/services.h"
#include "platform/runtime.h"
#include "support/errors.h"

namespace {

// Zero-terminated copies of the entries, as the cabinet library takes them,
// in one heap block: the pointers first, then the texts.
class EntryCopies {
public:
    // False for an entry holding a zero byte, or memory that cannot be had.
    bool take(const std::string_view* entries, std::size_t count) {
        if (count > SIZE_MAX / 2 / sizeof(char*)) return false;  // a 32-bit size could not count the pointers
        std::size_t bytes = count * sizeof(char*);
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].find('\0') != std::string_view::npos) {
                noteRefusal("Name holding a zero byte: ", entries[i].substr(0, entries[i].find('\0')));
                return false;
            }
            if (entries[i].size() > SIZE_MAX / 2 - bytes) return false;
            bytes += entries[i].size() + 1;
        }
        if (!block.allocate(bytes > 0 ? bytes : 1)) return false;
        auto** pointers = reinterpret_cast<char**>(block.get());
        char* text = block.get() + count * sizeof(char*);
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(text, entries[i].data(), entries[i].size());
            text[entries[i].size()] = '\0';
            pointers[i] = text;
            text += entries[i].size() + 1;
        }
        list = pointers;
        return true;
    }
    const char* const* get() const { return list; }

private:
    crt::Block block;
    const char* const* list = nullptr;
};

}  // namespace

// The printed lines say what failed; the result says whether a cabinet was
// made.
bool services::makeCab(const std::string_view* entries, std::size_t count, std::string_view cabDirectory,
                       std::string_view cabName) {
    return makeCab(entries, nullptr, count, cabDirectory, cabName);
}

bool services::makeCab(const std::string_view* entries, const std::string_view* storedNames, std::size_t count,
                       std::string_view cabDirectory, std::string_view cabName) {
    NameBuffer directory;
    NameBuffer name;
    if (!takeName(cabDirectory, directory) || !takeName(cabName, name)) return false;
    // The library counts entries in 32 bits.
    if (count > INT32_MAX) return false;
    EntryCopies list;
    if (!list.take(entries, count)) return false;
    EntryCopies stored;
    if (storedNames != nullptr && !stored.take(storedNames, count)) return false;
    char errorText[errorTextSize] = "";
    return buildCabinet(static_cast<std::int32_t>(count), list.get(), directory, name, errorText,
                        storedNames != nullptr ? stored.get() : nullptr) == 1;
}
