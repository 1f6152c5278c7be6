// Strings and lists for the stand-ins that never end the process: an
// allocation that fails leaves the container as it was and marks the call
// that is under way as failed, as an exhausted heap would fail the Windows
// service. The service checks the mark before it acts (starts a program,
// reports a result) and gives its out-of-memory failure instead.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

#include "platform/runtime.h"

namespace soft {

// The mark of one service call; calls into the stand-ins are not nested
// across threads (the system runs its calls one at a time).
class CallMemory {
public:
    CallMemory();
    ~CallMemory();
    CallMemory(const CallMemory&) = delete;
    CallMemory& operator=(const CallMemory&) = delete;
    // An allocation failed since this call began.
    bool failed() const;

private:
    bool outer;
};

// Marks the current call as failed for lack of memory.
void noteFailure();

class Text {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    Text() = default;
    Text(const char* text) { append(text); }
    Text(std::string_view text) { append(text); }
    Text(const Text& other) { append(other.view()); }
    Text(Text&& other) noexcept { swap(other); }
    ~Text() { crt::free(bytes); }
    Text& operator=(Text other) noexcept {
        swap(other);
        return *this;
    }
    void swap(Text& other) noexcept {
        std::swap(bytes, other.bytes);
        std::swap(length, other.length);
        std::swap(room, other.room);
    }

    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }
    const char* c_str() const { return bytes != nullptr ? bytes : ""; }
    std::string_view view() const { return {c_str(), length}; }
    operator std::string_view() const { return view(); }
    // Past the end: the terminating zero.
    char operator[](std::size_t i) const { return i < length ? bytes[i] : '\0'; }
    void set(std::size_t i, char c) {
        if (i < length) bytes[i] = c;
    }
    char back() const { return length > 0 ? bytes[length - 1] : '\0'; }
    void popBack() {
        if (length > 0) bytes[--length] = '\0';
    }

    // False, with the text unchanged, when there is no memory for it.
    bool append(std::string_view more);
    bool append(char c) { return append(std::string_view(&c, 1)); }
    Text& operator+=(std::string_view more) {
        append(more);
        return *this;
    }
    Text& operator+=(char c) {
        append(c);
        return *this;
    }

    std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
    std::size_t rfind(char c, std::size_t from = npos) const { return view().rfind(c, from); }
    std::size_t findFirstOf(const char* set, std::size_t from = 0) const { return view().find_first_of(set, from); }
    std::size_t findFirstNotOf(const char* set) const { return view().find_first_not_of(set); }
    std::size_t findLastNotOf(const char* set) const { return view().find_last_not_of(set); }
    // The part from start, at most count bytes; empty past the end.
    Text part(std::size_t start, std::size_t count = npos) const {
        return start < length ? Text(view().substr(start, count)) : Text();
    }
    bool endsWith(std::string_view suffix) const { return view().ends_with(suffix); }

    friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
    friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }
    friend bool operator<(const Text& a, const Text& b) { return a.view() < b.view(); }

private:
    char* bytes = nullptr;
    std::size_t length = 0;
    std::size_t room = 0;
};

// Texts run together.
Text join(std::initializer_list<std::string_view> parts);

// A growable array whose elements move without fail.
template <class T>
class List {
public:
    List() = default;
    List(std::initializer_list<T> items) {
        if (reserve(items.size()))
            for (const T& item : items) pushBack(item);
    }
    List(const List& other) { append(other); }
    List(List&& other) noexcept { swap(other); }
    ~List() {
        clear();
        crt::free(items);
    }
    List& operator=(List other) noexcept {
        swap(other);
        return *this;
    }
    void swap(List& other) noexcept {
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(room, other.room);
    }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    // False, with the list unchanged, when there is no memory for it.
    bool reserve(std::size_t wanted) {
        if (wanted <= room) return true;
        std::size_t grown = room < 8 ? 8 : room * 2;
        if (grown < wanted) grown = wanted;
        if (grown > static_cast<std::size_t>(-1) / sizeof(T)) return failed();
        T* moved = static_cast<T*>(crt::malloc(grown * sizeof(T)));
        if (moved == nullptr) return failed();
        for (std::size_t i = 0; i < count; ++i) {
            new (moved + i) T(std::move(items[i]));
            items[i].~T();
        }
        crt::free(items);
        items = moved;
        room = grown;
        return true;
    }
    bool pushBack(T item) {
        if (!reserve(count + 1)) return false;
        new (items + count) T(std::move(item));
        ++count;
        return true;
    }
    bool append(const List& more) {
        if (!reserve(count + more.count)) return false;
        for (const T& item : more) pushBack(item);
        return true;
    }
    void erase(std::size_t i) {
        if (i >= count) return;
        for (; i + 1 < count; ++i) items[i] = std::move(items[i + 1]);
        items[--count].~T();
    }
    void clear() {
        while (count > 0) items[--count].~T();
    }

private:
    static bool failed() {
        noteFailure();
        return false;
    }
    T* items = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
};

}  // namespace soft
