/*
 * Tests the native layer's conversion of VM strings and string arrays into C++ text, and the check
 * on names passed to the services. Each test builds its own VM strings and arrays with the test
 * helpers and passes their handles to the functions under test. Some tests read the raw array
 * block and the results directly. takeName copies a name into a fixed NameBuffer only if it fits
 * whole with no zero byte. VmText and VmTextList instead keep every byte, and fail only on null
 * handles or a failed allocation.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "native/conversion.h"
#include "native/names.h"
#include "tests/common/test_support.h"

namespace {

// A name as the services take it: the buffer's text and whether it passed.
std::string taken(const std::string& name, bool* result = nullptr) {
    NameBuffer buffer;
    // Filling with 'x' means any zero in the buffer must come from takeName, so the strlen check
    // below proves the text is terminated, even when the name is refused.
    std::memset(buffer, 'x', sizeof buffer);
    bool got = takeName(name, buffer);
    if (result != nullptr) *result = got;
    EXPECT_LT(std::strlen(buffer), sizeof buffer);
    return buffer;
}

}  // namespace

TEST(VmStrings, LengthAndConversionOfOneByteCharacters) {
    vm::LocalString string("Grüße.gif");  // UTF-8: the bytes pass as they are
    // ü and ß take two UTF-8 bytes each, so nine characters count as 11: the length is in bytes.
    EXPECT_EQ(javaStringLength(string.handle()), 11);
    char buffer[6];
    javaString2CString(string.handle(), buffer, sizeof buffer);
    // Six bytes hold five bytes plus the zero: G, r, both bytes of ü and the first byte of ß, so
    // the copy stops in the middle of a character.
    EXPECT_STREQ(buffer, "Gr\xc3\xbc\xc3");  // at most size - 1 characters and the zero
    EXPECT_EQ(javaStringLength(0), 0);
}

TEST(VmArrays, LayoutOfTheBlock) {
    vm::IntArray ints(3);
    ints.elements()[2] = -7;
    const auto* block = reinterpret_cast<const std::uint8_t*>(ints.handle());
    std::int32_t length;
    std::memcpy(&length, block + 4, 4);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(vm::arrayLength(ints.handle()), 3);
    EXPECT_EQ(vm::intElements(ints.handle())[2], -7);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(vm::intElements(ints.handle())), block + 8);

    vm::LocalString a("a"), b("b");
    vm::Handle handles[] = {a.handle(), b.handle()};
    vm::StringArray strings(handles, 2);
    EXPECT_EQ(vm::arrayLength(strings.handle()), 2);
    EXPECT_EQ(vm::stringElement(strings.handle(), 1), b.handle());
}

TEST(TakeName, NamesUpTo255BytesPassWhole) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"", true},
        {"picture.gif", true},
        {"dir with blanks/it's; $(rm -rf x).gif", true},
        {"Fichier été.wav", true},
        {std::string(255, 'n'), true},
    };
    for (const Case& c : cases) {
        bool result = false;
        // The buffer's text must equal the name, so the empty name passes as empty text.
        EXPECT_EQ(taken(c.name, &result), c.name);
        EXPECT_EQ(result, c.accepted) << c.name;
    }
}

// A name cut to 255 bytes, or stopped at a zero byte, could name a
// different file: it is refused.
TEST(TakeName, LongerNamesAndZeroBytesAreRefusedNotCut) {
    // The 10-byte string has its zero at offset 5, so stopping there would give "a.gif" with no
    // error.
    for (const std::string& name : {std::string(256, 'a'), std::string(5000, 'a'), std::string("a.gif\0.txt", 10),
                                    std::string(1, '\0')}) {
        bool result = true;
        // A refused name leaves the buffer empty rather than holding a cut prefix.
        EXPECT_EQ(taken(name, &result), "");
        EXPECT_FALSE(result) << name.size();
    }
}

// The VM's strings reach the services whole, however long, zero bytes
// included: the services judge them.
TEST(VmText, ConvertsEveryByteWhateverTheLength) {
    for (const std::string& text : {std::string(), std::string("picture.gif"), std::string(255, 'n'),
                                    std::string(256, 'a'), std::string(300000, 'c'), std::string("a.gif\0.txt", 10)}) {
        // Passing the size keeps the embedded zero and the bytes after it.
        vm::LocalString string(text.data(), text.size());
        VmText converted;
        ASSERT_TRUE(converted.convert(string.handle())) << text.size();
        EXPECT_EQ(std::string(converted.view()), text);
    }
    VmText none;
    EXPECT_FALSE(none.convert(0));
}

TEST(VmTextList, ConvertsEveryEntryWholeInOrder) {
    std::string longEntry(1000, 'e');
    vm::LocalString a("a.gif"), plus("+"), big(longEntry.c_str()), empty(""), zero("a\0b", 3);
    vm::Handle handles[] = {a.handle(), plus.handle(), big.handle(), empty.handle(), zero.handle()};
    vm::StringArray array(handles, 5);
    VmTextList list;
    ASSERT_TRUE(list.convert(array.handle()));
    ASSERT_EQ(list.count(), 5u);
    EXPECT_EQ(list.views()[0], "a.gif");
    EXPECT_EQ(list.views()[1], "+");
    EXPECT_EQ(list.views()[2], longEntry);
    EXPECT_EQ(list.views()[3], "");
    // The entry keeps all three bytes, including the zero in the middle.
    EXPECT_EQ(list.views()[4], std::string_view("a\0b", 3));
}

TEST(VmTextList, EmptyArrayGivesNoEntries) {
    vm::StringArray array(nullptr, 0);
    VmTextList list;
    EXPECT_TRUE(list.convert(array.handle()));
    EXPECT_EQ(list.count(), 0u);
}

TEST(VmTextList, NullsAreRefused) {
    VmTextList list;
    EXPECT_FALSE(list.convert(0));
    vm::LocalString a("a");
    vm::Handle withNull[] = {a.handle(), 0};
    vm::StringArray nulls(withNull, 2);
    EXPECT_FALSE(list.convert(nulls.handle()));
    // The valid first entry "a" is not kept either: a null anywhere fails the whole list.
    EXPECT_EQ(list.count(), 0u);
}

// The list's one block can fail; nothing leaks (LeakSanitizer) and the list is empty.
TEST(VmTextList, AnAllocationFailureIsReported) {
    vm::LocalString a("a"), b("bb"), c("ccc");
    vm::Handle handles[] = {a.handle(), b.handle(), c.handle()};
    vm::StringArray array(handles, 3);
    fault::Scope faults;
    fault::failAt(fault::Kind::Alloc, 1);
    VmTextList list;
    EXPECT_FALSE(list.convert(array.handle()));
    EXPECT_EQ(list.count(), 0u);
}
