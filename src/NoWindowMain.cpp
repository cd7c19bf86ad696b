// corlith.exe before the Win32 window layer exists: the program's parts
// without a window, linked so that the build checks the static link and
// what the program imports. Replaced by main.cpp with the window layer.
#include "image/WorkingImage.h"

int main()
{
    image::TImageState Image;
    image::CopyBuiltInImage(Image);
    return 0;
}
