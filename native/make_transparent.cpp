#include <memory>
#include <new>

#include "image/gif_image.h"
#include "native/names.h"
#include "native/services.h"

// False when the file cannot be read as a GIF, its image could not be
// decoded for want of memory (the file then stays as it was) or the
// rewritten file could not be written whole.
bool services::makeTransparent(std::string_view gifFile) {
    NameBuffer name;
    if (!takeName(gifFile, name)) return false;
    std::unique_ptr<GifImage> image(new (std::nothrow) GifImage());
    if (!image) return false;
    if (!image->read(name, 0)) return false;
    if (image->hasTransparent == 1) return true;
    if (image->workspaceMissing) return false;  // the picture was never decoded
    image->transparentIndex = *image->pixelAddress(0, 0);
    image->hasTransparent = 1;
    return image->save(name);
}
