/*
 * Sets and reads a tty's speed as a plain number through the kernel's termios2 calls, returning
 * errno from the first ioctl that fails.
 */
#include "platform/posix/LineRate.h"

#include <cerrno>

#include <asm/ioctls.h>
#include <asm/termbits.h>

// <sys/ioctl.h> would bring glibc's termios types, which clash with the
// kernel's termios2 above.
extern "C" int ioctl(int Fd, unsigned long Request, ...);

namespace platform {

int SetLineRate(int Fd, uint32_t Baud, bool AfterDrain)
{
    struct termios2 Tio;
    if (ioctl(Fd, TCGETS2, &Tio) != 0)
        return errno;
    // The input rate has its own selector, IBSHIFT bits higher. Both must say BOTHER, or the
    // kernel goes by the old B constant instead of the number.
    Tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    Tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    Tio.c_ispeed = Baud;
    Tio.c_ospeed = Baud;
    if (ioctl(Fd, AfterDrain ? TCSETSW2 : TCSETS2, &Tio) != 0)
        return errno;
    return 0;
}

int GetLineRate(int Fd, uint32_t& Baud)
{
    struct termios2 Tio;
    if (ioctl(Fd, TCGETS2, &Tio) != 0)
        return errno;
    Baud = Tio.c_ospeed;
    return 0;
}

}  // namespace platform
