// The VM's strings and arrays as the services take them: each string's
// bytes whole, whatever its length, for the services to check.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/runtime.h"
#include "vm/vm.h"

// One VM string's bytes: in the fixed buffer when they fit, else in a heap
// block of their size.
class VmText {
public:
    VmText() = default;
    VmText(const VmText&) = delete;
    VmText& operator=(const VmText&) = delete;

    // False for a null handle or memory that cannot be had.
    bool convert(vm::Handle string);
    std::string_view view() const { return text; }

private:
    char fixed[256];
    crt::Block large;
    std::string_view text;
};

// A VM array of strings, each element's bytes whole, in one heap block.
class VmTextList {
public:
    VmTextList() = default;
    VmTextList(const VmTextList&) = delete;
    VmTextList& operator=(const VmTextList&) = delete;

    // False for a null array or element, or memory that cannot be had.
    bool convert(vm::Handle array);
    const std::string_view* views() const { return list; }
    std::size_t count() const { return length; }

private:
    crt::Block block;
    const std::string_view* list = nullptr;
    std::size_t length = 0;
};
