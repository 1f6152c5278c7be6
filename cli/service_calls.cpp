/*
 * Each calls:: function here runs the matching services:: call directly inside heard. heard opens
 * a MessageCollection before the call and, once the call returns, replays every message it caught
 * onto standard output, standard error or the trace sink. version asks RNIGetCompatibleVersion.
 */
#include <cstdio>
#include <memory>
#include <new>

#include "cli/calls.h"
#include "cli/ppm.h"
#include "native/VornNative.h"
#include "native/services.h"
#include "support/collection.h"

namespace {

// Runs one call in a quiet collection and then says what it heard, each
// message where the library itself would have put it.
template <typename Work>
bool heard(Work work) {
    MessageCollection said(true);
    // The collection exists for the whole call, so everything the service says is caught before
    // anything is printed.
    bool done = work();
    for (std::size_t i = 0; i < said.size(); ++i) {
        Saying saying = said[i];
        switch (saying.kind) {
            case Said::box:
                std::fprintf(stderr, "Error: %s\n", saying.text);
                // Flushed at once so an error shows up in order with the command's own lines that
                // follow.
                std::fflush(stderr);
                break;
            case Said::trace: calls::heardTrace(saying.text, saying.name); break;
            case Said::printed: std::printf("%s\n", saying.text); break;
            case Said::jpegError:
                std::printf("Error: %s\n", saying.text);
                std::fflush(stdout);
                break;
            case Said::jpegWarning: std::fprintf(stderr, "%s\n", saying.text); break;
            case Said::note: break;  // the library shows its notes to nobody
        }
    }
    // Messages the collection could not hold are reported as one trace, with their count passed as
    // the name.
    if (said.lost() > 0) {
        char count[32];
        // 32 bytes hold any unsigned long in decimal, which is at most 20 digits.
        std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(said.lost()));
        calls::heardTrace("messages the command could not keep: ", count);
    }
    return done;
}

}  // namespace

bool calls::copyToClipboard(std::string_view text) {
    return heard([&] { return services::copyToClipboard(text); });
}

bool calls::showFile(std::string_view directory, std::string_view file) {
    return heard([&] { return services::showFile(directory, file); });
}

bool calls::makeCab(const std::vector<std::string>& entries, std::string_view cabDirectory, std::string_view cabName) {
    // With nothrow, a failed allocation makes the call return false instead of throwing; the views
    // point into entries, which outlive the synchronous call.
    std::unique_ptr<std::string_view[]> views(new (std::nothrow) std::string_view[entries.size() + 1]);
    if (!views) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) views[i] = entries[i];
    return heard([&] { return services::makeCab(views.get(), entries.size(), cabDirectory, cabName); });
}

bool calls::makeTransparent(std::string_view gifFile) {
    return heard([&] { return services::makeTransparent(gifFile); });
}

bool calls::saveJpeg(std::string_view jpegFile, const PpmPicture& picture) {
    return heard([&] {
        // The count is taken in 64 bits: 65536 by 65536 gives 2^32, which would overflow a 32-bit
        // product.
        return services::saveJpeg(jpegFile, picture.elements(),
                                  static_cast<std::int64_t>(picture.width()) * picture.height(), picture.width(),
                                  picture.height());
    });
}

bool calls::wav2au(std::string_view wavFile, std::string_view auFile) {
    return heard([&] { return services::wav2au(wavFile, auFile); });
}

int calls::version() { return RNIGetCompatibleVersion(); }
