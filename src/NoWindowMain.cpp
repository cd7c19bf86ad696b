// corlith.exe before the Win32 window layer exists: the program's parts
// without a window, linked so that the build checks the static link and
// what the program imports. It lists the serial ports and ends. Replaced by
// main.cpp with the window layer.
#include <cstdio>

#include "image/WorkingImage.h"
#include "platform/PortList.h"
#include "serial/Comms.h"

int main()
{
    image::TImageState Image;
    image::CopyBuiltInImage(Image);
    serial::TComPort Port(nullptr);
    Port.SetBaudRate(serial::br4800);
    for (const platform::TComPortEntry& Entry : platform::ListComPorts())
        std::printf("%s\n", Entry.Name.c_str());
    return 0;
}
