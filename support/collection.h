// What the library says during one call, kept for the host that made it.
//
// A host opens a MessageCollection on its own thread around a service call
// and reads it afterwards: every box text, every trace with its name, the
// lines the cabinet builder and the JPEG library print, and the notes that
// say why a call was refused where nothing else does. Collections nest;
// each open one on the thread keeps its own copy. A quiet collection also
// keeps the messages from the user: while one is open on the thread no box
// is shown, no trace reaches the host's sink and nothing is printed. With
// none open, or only ones that are not quiet, everything is shown as ever.
//
// Storage lives inside the object, so collecting never allocates: a message
// that does not fit is cut (marked so) or, past the last slot, only counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

enum class Said : std::uint8_t {
    box,          // showError's text
    trace,        // traceMessage's text and the name it concerns (may be null)
    printed,      // a line the cabinet builder prints on standard output
    jpegError,    // the JPEG library's error, printed as "Error: text" on standard output
    jpegWarning,  // the JPEG library's warning, a line on standard error
    note,         // why a call was refused where nothing else says; shown nowhere
};

struct Saying {
    Said kind;
    const char* text;  // never null
    const char* name;  // null when the message concerns no name
    bool cut;          // text or name was shortened to fit
};

class MessageCollection {
public:
    static constexpr std::size_t slots = 32;
    static constexpr std::size_t textBytes = 8192;

    explicit MessageCollection(bool quiet);
    ~MessageCollection();
    MessageCollection(const MessageCollection&) = delete;
    MessageCollection& operator=(const MessageCollection&) = delete;

    std::size_t size() const { return count; }
    Saying operator[](std::size_t index) const;
    // Messages said while this was open that found no slot.
    std::size_t lost() const { return dropped; }
    bool quiet() const { return silent; }

private:
    friend bool collectSaying(Said kind, std::string_view text, std::optional<std::string_view> name);
    void keep(Said kind, std::string_view text, std::optional<std::string_view> name);
    // Copies bytes into the pool, zero-terminated, cut to what is left;
    // the offset, or -1 when not even the zero fits.
    std::int32_t store(std::string_view bytes, bool& cut);

    struct Slot {
        Said kind;
        bool cut;
        std::int32_t text;
        std::int32_t name;  // -1: none
    };

    MessageCollection* outer;
    bool silent;
    std::size_t count = 0;
    std::size_t dropped = 0;
    std::size_t used = 0;
    Slot slot[slots];
    char pool[textBytes];
};

// Keeps the message in every collection open on this thread. False when one
// of them is quiet: the caller then shows nothing; true when it should show
// the message as it always has.
bool collectSaying(Said kind, std::string_view text, std::optional<std::string_view> name = std::nullopt);
