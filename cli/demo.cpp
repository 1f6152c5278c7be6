// vorn demo: every service on the samples that the program carries, into
// one output folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/calls.h"
#include "cli/commands.h"
#include "cli/ppm.h"
#include "cli/samples.h"

namespace {

long sizeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Writes the bundled sample of that name into the folder; its path, or
// empty when it could not be written.
std::string placeSample(const std::string& folder, const char* name) {
    const Sample* sample = findSample(name);
    std::string path = folder + "/" + name;
    std::FILE* out = sample != nullptr ? std::fopen(path.c_str(), "wb") : nullptr;
    if (out == nullptr) return "";
    bool ok = std::fwrite(sample->bytes, 1, sample->size, out) == sample->size;
    if (std::fclose(out) != 0 || !ok) return "";
    return path;
}

// Says what a service made; false when it did not make it. result is the
// service's: true when its work was done whole.
bool report(const char* service, bool result, const std::string& made) {
    bool ok = result && sizeOf(made) >= 0;
    if (ok)
        std::printf("%-18s ok      %s (%ld bytes)\n", service, made.c_str(), sizeOf(made));
    else
        std::printf("%-18s FAILED  %s\n", service, made.c_str());
    return ok;
}

bool haveDesktop() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int demo(const char* outDir) {
#ifdef _WIN32
    mkdir(outDir);
#else
    mkdir(outDir, 0777);
#endif
    // The folder is ours, or it is not used: in one that another user owns
    // (a name in /tmp made first), that user could read or replace what the
    // demo makes. A link is not followed.
    struct stat info;
#ifdef _WIN32
    int found = stat(outDir, &info);
#else
    int found = lstat(outDir, &info);
#endif
    if (found != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "vorn: demo: cannot make the folder %s\n", outDir);
        return 1;
    }
#ifndef _WIN32
    if (info.st_uid != geteuid()) {
        std::fprintf(stderr, "vorn: demo: the folder %s belongs to another user\n", outDir);
        return 1;
    }
#endif
    std::string out(outDir);
    int failures = 0;
    std::printf("vorn demo: native interface version %d, output in %s\n", calls::version(), outDir);
    std::fflush(stdout);

    // Each service prints after its call, so the library's own lines come first.
    {
        std::string gif = placeSample(out, "sample.gif");
        bool result = !gif.empty() && calls::makeTransparent(gif);
        failures += !report("make-transparent", result, out + "/sample.gif");
    }
    {
        PpmPicture picture;
        const char* problem = "";
        std::string ppm = placeSample(out, "sample.ppm");
        std::string jpeg = out + "/sample.jpg";
        bool result = !ppm.empty() && picture.read(ppm.c_str(), problem) && calls::saveJpeg(jpeg, picture);
        failures += !report("save-jpeg", result, jpeg);
    }
    {
        std::string wav = placeSample(out, "sample.wav");
        std::string au = out + "/sample.au";
        bool result = !wav.empty() && calls::wav2au(wav, au);
        failures += !report("wav2au", result, au);
    }
    {
        // The cabinet packs what the demo made, with a folder break after the picture.
        std::vector<std::string> names;
        for (const char* name : {"sample.gif", "+", "sample.jpg", "sample.au"})
            if (std::string(name) == "+" || sizeOf(out + "/" + name) >= 0) names.push_back(name);
        // The directory and the name are joined as they are: the separator is ours to give.
        bool result = calls::makeCab(names, out + "/", "sample.cab");
        failures += !report("make-cab", result, out + "/sample.cab");
    }
    if (haveDesktop()) {
        bool result = calls::copyToClipboard("Hello from vorn demo");
        std::printf("%-18s %s\n", "copy-to-clipboard",
                    result ? "ok      \"Hello from vorn demo\" is on the clipboard" : "FAILED");
        failures += !result;
    } else {
        std::printf("%-18s skipped (no desktop session: DISPLAY and WAYLAND_DISPLAY are unset)\n",
                    "copy-to-clipboard");
    }
    if (haveDesktop() && std::getenv("VORN_DEMO_SHOW") != nullptr) {
        std::string gif = out + "/sample.gif";
        bool result = calls::showFile(outDir, gif);
        std::printf("%-18s %s %s\n", "show-file", result ? "ok      opened" : "FAILED  no program for", gif.c_str());
        failures += !result;
    } else {
        std::printf("%-18s skipped (%s)\n", "show-file",
                    haveDesktop() ? "set VORN_DEMO_SHOW=1 to open the sample picture"
                                  : "no desktop session: DISPLAY and WAYLAND_DISPLAY are unset");
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
