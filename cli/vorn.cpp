// vorn: the command-line host. It hands its arguments to the services (see
// calls.h for how it reaches them). Unlike a VM it shows the library's
// traces: every failure says why on standard error, naming its file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/calls.h"
#include "cli/commands.h"
#include "cli/ppm.h"

#ifndef VORN_VERSION
#error "VORN_VERSION comes from the project's version"
#endif

namespace {

const char usageText[] =
    "usage: vorn COMMAND [ARGUMENTS]\n"
    "  copy-to-clipboard TEXT        put TEXT on the clipboard\n"
    "  show-file DIR FILE            open FILE with its associated program\n"
    "  make-cab DIR CABNAME ENTRY... pack the entries into DIR/CABNAME (\"+\" closes a folder)\n"
    "  make-transparent FILE.gif     make the top-left colour of FILE.gif transparent\n"
    "  save-jpeg IN.ppm OUT.jpg      save a binary PPM (P6, maxval 255) as a JPEG file\n"
    "  wav2au IN.wav OUT.au          convert a WAV sound to 8012 Hz mu-law AU\n"
    "  version                       print the native interface version\n"
    "  demo [OUTDIR]                 run every service on the bundled samples\n"
    "  --version                     print the package version and the native interface version\n"
    "  --help                        show this text\n"
    "Exit status: 0 when the method returned 1, 1 when it returned 0, 2 for a usage error.\n"
    "A failure says why on standard error, naming its file.\n";

int usage() {
    std::fputs(usageText, stderr);
    return 2;
}

// The command being run, for the lines said on standard error.
struct Errand {
    const char* command = "";
    const char* input = nullptr;  // the file read, for a trace that names none
    bool named = false;           // a trace line has named the failure
};
Errand errand;

void sayTrace(const char* message, const char* name) {
    if (name == nullptr) name = errand.input != nullptr ? errand.input : "(unnamed file)";
    std::fprintf(stderr, "vorn: %s: %s%s\n", errand.command, message != nullptr ? message : "", name);
    std::fflush(stderr);
    errand.named = true;
}

// The exit status for a method's result. A failure that no trace has named
// (a box names no file; some failures say nothing) gets one closing line.
// "vorn: wav2au: out.au: not done (from in.wav)": file and source may be null.
int exitFor(bool done, const char* file = nullptr, const char* relation = nullptr, const char* source = nullptr) {
    if (done) return 0;
    if (!errand.named) {
        std::fprintf(stderr, "vorn: %s: ", errand.command);
        if (file != nullptr) std::fprintf(stderr, "%s: ", file);
        std::fputs("not done", stderr);
        if (source != nullptr) std::fprintf(stderr, " (%s %s)", relation, source);
        std::fputc('\n', stderr);
    }
    return 1;
}

struct Command {
    const char* name;
    int minArgs;  // after the command word
    int maxArgs;  // -1: no limit
    int input;    // the argument naming the file read, -1 for none
    int (*run)(int argc, char** argv);
};

int runCopyToClipboard(int, char** argv) { return exitFor(calls::copyToClipboard(argv[0])); }

int runShowFile(int, char** argv) { return exitFor(calls::showFile(argv[0], argv[1]), argv[1], "in", argv[0]); }

int runMakeCab(int argc, char** argv) {
    // The library joins the two as they are, without a separator.
    std::string cabinet = std::string(argv[0]) + argv[1];
    return exitFor(calls::makeCab(std::vector<std::string>(argv + 2, argv + argc), argv[0], argv[1]), cabinet.c_str());
}

}  // namespace

// Only a command that runs says the traces.
void calls::heardTrace(const char* text, const char* name) {
    if (errand.command[0] != '\0') sayTrace(text, name);
}

namespace {

int runMakeTransparent(int, char** argv) { return exitFor(calls::makeTransparent(argv[0]), argv[0]); }

int runSaveJpeg(int, char** argv) {
    PpmPicture picture;
    const char* problem = "";
    if (!picture.read(argv[0], problem)) {
        std::fprintf(stderr, "vorn: save-jpeg: %s: %s\n", argv[0], problem);
        return 1;
    }
    return exitFor(calls::saveJpeg(argv[1], picture), argv[1], "from", argv[0]);
}

int runWav2au(int, char** argv) { return exitFor(calls::wav2au(argv[0], argv[1]), argv[1], "from", argv[0]); }

int runVersion(int, char**) {
    std::printf("%d\n", calls::version());
    return 0;
}

int runDemo(int argc, char** argv) { return demo(argc > 0 ? argv[0] : "vorn-demo"); }

int printVersion() {
    std::printf("vorn %s (native interface %d)\n", VORN_VERSION, calls::version());
    return 0;
}

const Command commands[] = {
    {"copy-to-clipboard", 1, 1, -1, runCopyToClipboard},
    {"show-file", 2, 2, -1, runShowFile},
    {"make-cab", 2, -1, -1, runMakeCab},
    {"make-transparent", 1, 1, 0, runMakeTransparent},
    {"save-jpeg", 2, 2, -1, runSaveJpeg},
    {"wav2au", 2, 2, 0, runWav2au},
    {"version", 0, 0, -1, runVersion},
    {"demo", 0, 1, -1, runDemo},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) return argc == 2 ? printVersion() : usage();
    for (const Command& command : commands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        int given = argc - 2;
        if (given < command.minArgs || (command.maxArgs >= 0 && given > command.maxArgs)) return usage();
        std::fflush(stdout);
        errand.command = command.name;
        errand.input = command.input >= 0 ? argv[2 + command.input] : nullptr;
        return command.run(given, argv + 2);
    }
    std::fprintf(stderr, "vorn: unknown command '%s'\n", argv[1]);
    return usage();
}
