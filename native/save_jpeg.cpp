#include "native/save_jpeg.h"

#include <memory>
#include <new>

#include "image/jpeg_image.h"
#include "native/VornNative.h"
#include "native/conversion.h"

std::int32_t saveJpegElements(vm::Handle jpegFile, const std::int32_t* elements, std::int32_t count,
                              std::int32_t width, std::int32_t height) {
    NameBuffer name;
    if (!convertName(jpegFile, name)) return 0;
    // Never read past the elements: they must hold every pixel asked for.
    if (elements == nullptr || count < 0 || width < 0 || height < 0) return 0;
    if (static_cast<std::int64_t>(width) * height > count) return 0;

    std::unique_ptr<JpegImage> image(new (std::nothrow) JpegImage);
    if (!image) return 0;
    image->setFormat(width, height, RasterImage::colourKind);
    if (!image->takeRows(elements)) return 0;
    return image->save(name);
}

VORN_EXPORT std::int32_t VornNative_saveJPEG(vm::Handle, vm::Handle jpegFile, vm::Handle pixels, std::int32_t width,
                                             std::int32_t height) {
    // The length word is all the VM says of the block's size.
    if (pixels == 0) return 0;
    return saveJpegElements(jpegFile, vm::intElements(pixels), vm::arrayLength(pixels), width, height);
}
