#include <memory>
#include <new>

#include "cli/calls.h"
#include "cli/ppm.h"
#include "native/VornNative.h"
#include "native/services.h"

bool calls::copyToClipboard(std::string_view text) { return services::copyToClipboard(text); }

bool calls::showFile(std::string_view directory, std::string_view file) { return services::showFile(directory, file); }

bool calls::makeCab(const std::vector<std::string>& entries, std::string_view cabDirectory, std::string_view cabName) {
    std::unique_ptr<std::string_view[]> views(new (std::nothrow) std::string_view[entries.size() + 1]);
    if (!views) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) views[i] = entries[i];
    return services::makeCab(views.get(), entries.size(), cabDirectory, cabName);
}

bool calls::makeTransparent(std::string_view gifFile) { return services::makeTransparent(gifFile); }

bool calls::saveJpeg(std::string_view jpegFile, const PpmPicture& picture) {
    return services::saveJpeg(jpegFile, picture.elements(), static_cast<std::int64_t>(picture.width()) * picture.height(),
                              picture.width(), picture.height());
}

bool calls::wav2au(std::string_view wavFile, std::string_view auFile) { return services::wav2au(wavFile, auFile); }

int calls::version() { return RNIGetCompatibleVersion(); }
