/*
 * Puts the built-in firmware into the working image and marks it filled.
 */
#include "image/WorkingImage.h"

#include <cstring>

namespace image {

void CopyBuiltInImage(TImageState& Image)
{
    std::memcpy(Image.WorkImage, BuiltInImage, ImageSize);
    Image.Filled = true;
}

}  // namespace image
