#include "support/collection.h"

#include <cstring>

namespace {

// Constant-initialised: reading it allocates nothing on any thread.
thread_local MessageCollection* innermost = nullptr;

// The longest prefix of bytes that fits in room and ends on a whole UTF-8
// character, so a cut text stays readable.
std::size_t fitting(std::string_view bytes, std::size_t room) {
    if (bytes.size() <= room) return bytes.size();
    std::size_t length = room;
    while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) --length;
    return length;
}

}  // namespace

MessageCollection::MessageCollection(bool quiet) : outer(innermost), silent(quiet) { innermost = this; }

// Scopes close in the order they opened: each is an object on its host's stack.
MessageCollection::~MessageCollection() { innermost = outer; }

Saying MessageCollection::operator[](std::size_t index) const {
    const Slot& s = slot[index];
    return {s.kind, pool + s.text, s.name >= 0 ? pool + s.name : nullptr, s.cut};
}

std::int32_t MessageCollection::store(std::string_view bytes, bool& cut) {
    if (used >= textBytes) return -1;
    std::size_t length = fitting(bytes, textBytes - used - 1);
    if (length < bytes.size()) cut = true;
    auto at = static_cast<std::int32_t>(used);
    std::memcpy(pool + used, bytes.data(), length);
    pool[used + length] = '\0';
    used += length + 1;
    return at;
}

void MessageCollection::keep(Said kind, std::string_view text, std::optional<std::string_view> name) {
    if (count == slots) {
        ++dropped;
        return;
    }
    std::size_t before = used;
    bool cut = false;
    std::int32_t textAt = store(text, cut);
    std::int32_t nameAt = -1;
    if (textAt >= 0 && name) {
        nameAt = store(*name, cut);
        if (nameAt < 0) {  // the name is part of the message: without it the text says too little
            used = before;
            textAt = -1;
        }
    }
    if (textAt < 0) {
        ++dropped;
        return;
    }
    slot[count++] = {kind, cut, textAt, nameAt};
}

bool collectSaying(Said kind, std::string_view text, std::optional<std::string_view> name) {
    bool show = true;
    for (MessageCollection* c = innermost; c != nullptr; c = c->outer) {
        c->keep(kind, text, name);
        if (c->silent) show = false;
    }
    return show;
}
