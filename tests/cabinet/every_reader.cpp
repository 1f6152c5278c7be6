#include "tests/cabinet/every_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include "tests/cabinet/cabinet_test_support.h"
#include "tests/common/test_support.h"

namespace cabinet_test {

namespace {

using testing_support::TempDir;
using testing_support::run;

bool haveWine() { return run("command -v wine >/dev/null && command -v winepath >/dev/null") == 0; }

// Wine's settings for the readers: a prefix of the test program's own, made
// at its first use (some seconds) and gone at its end, so that no other
// program's Wine, nor an update of Wine itself, finds it half made; no
// browser or .NET.
struct WinePrefix {
    TempDir folder;
    std::string environment = "WINEPREFIX=" + shellQuoted(folder.file("wine")) +
                              " WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES='mscoree,mshtml=' ";
    // Its server would write the prefix's registry back after the folder
    // is gone.
    ~WinePrefix() { run(environment + "wineserver -k 2>/dev/null"); }
};

std::string wineEnvironment() {
    static WinePrefix prefix;
    return prefix.environment;
}

struct Reader {
    const char* name;
    std::string (*command)(const std::string& cabinet, const std::string& folder);
};

const Reader readers[] = {
    {"cabextract", [](const std::string& cab, const std::string& to) {
         return "cabextract -q -d " + shellQuoted(to) + " " + shellQuoted(cab);
     }},
    {"7z", [](const std::string& cab, const std::string& to) {
         return "7z x -y -bd -o" + shellQuoted(to) + " " + shellQuoted(cab);
     }},
    {"bsdtar", [](const std::string& cab, const std::string& to) {
         return "bsdtar -x -f " + shellQuoted(cab) + " -C " + shellQuoted(to);
     }},
    {"gcab", [](const std::string& cab, const std::string& to) {
         return "gcab -x -C " + shellQuoted(to) + " " + shellQuoted(cab);
     }},
    // extrac32 exits 0 whatever happened: the files extracted tell.
    {"extrac32", [](const std::string& cab, const std::string& to) {
         std::string env = wineEnvironment();
         return env + "wine extrac32 /Y /E /L \"$(" + env + "winepath -w " + shellQuoted(to) + ")\" \"$(" + env +
                "winepath -w " + shellQuoted(cab) + ")\"";
     }},
};

// Every regular file under folder, by its name relative to it.
void collect(const std::string& folder, const std::string& prefix, std::vector<std::string>& names) {
    for (const std::string& name : testing_support::listFolder(folder)) {
        std::string full = folder + "/" + name;
        struct stat info;
        if (lstat(full.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            collect(full, prefix + name + "/", names);
        } else {
            names.push_back(prefix + name);
        }
    }
}

}  // namespace

void expectEveryReaderExtracts(const std::string& cabinet, const std::vector<Packed>& files) {
    std::vector<std::string> expected;
    for (const Packed& file : files) expected.push_back(file.name);
    std::sort(expected.begin(), expected.end());
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        if (std::string(reader.name) == "extrac32" && !haveWine()) {
            std::printf("[   NOTE   ] Wine is not installed: extrac32 not run (scripts/build-windows.sh installs it)\n");
            continue;
        }
        TempDir out;
        std::string output;
        EXPECT_EQ(run(reader.command(cabinet, out.path()) + " 2>&1", &output), 0) << output;
        std::vector<std::string> found;
        collect(out.path(), "", found);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << output;
        for (const Packed& file : files)
            EXPECT_TRUE(testing_support::readFile(out.file(file.name)) == file.bytes) << file.name << " differs";
    }
}

}  // namespace cabinet_test
