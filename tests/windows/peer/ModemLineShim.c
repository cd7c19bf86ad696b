/* libcorlith-modem-shim.so: a preload library for the Wine processes of the
 * Windows tests. A pty has no modem lines: TIOCMGET, TIOCMSET, TIOCMBIS,
 * TIOCMBIC and TIOCGICOUNT fail there, and Wine then gives up every
 * WaitCommEvent. With this library preloaded those calls succeed on a pty
 * slave: CTS, DSR and RLSD (carrier) are reported on, DTR and RTS as last
 * set, every line counter zero. Wine's own event wait then runs as on a
 * serial adapter. Any other call, and any call on another device, goes to
 * the C library unchanged; a call the device answers itself is not touched.
 *
 *   LD_PRELOAD=/path/libcorlith-modem-shim.so wine program.exe
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* Unix98 pty slaves have the majors 136 to 143. */
static int IsPtySlave(int Fd)
{
    struct stat St;
    return fstat(Fd, &St) == 0 && S_ISCHR(St.st_mode) && major(St.st_rdev) >= 136 && major(St.st_rdev) <= 143;
}

/* DTR and RTS as the program last set them (one pty at a time in the tests). */
static int OutputLines = TIOCM_DTR | TIOCM_RTS;

int ioctl(int Fd, unsigned long Request, ...)
{
    static int (*RealIoctl)(int, unsigned long, ...);
    va_list Args;
    va_start(Args, Request);
    void* Arg = va_arg(Args, void*);
    va_end(Args);
    if (!RealIoctl)
        RealIoctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    const int Result = RealIoctl(Fd, Request, Arg);
    if (Result == 0 || (errno != ENOTTY && errno != EINVAL) || !Arg)
        return Result;
    const int Saved = errno;
    if (!IsPtySlave(Fd)) {
        errno = Saved;
        return Result;
    }
    const int Outputs = TIOCM_DTR | TIOCM_RTS;
    switch (Request) {
    case TIOCMGET:
        *(int*)Arg = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | (OutputLines & Outputs);
        return 0;
    case TIOCMSET:
        OutputLines = *(const int*)Arg & Outputs;
        return 0;
    case TIOCMBIS:
        OutputLines |= *(const int*)Arg & Outputs;
        return 0;
    case TIOCMBIC:
        OutputLines &= ~(*(const int*)Arg & Outputs);
        return 0;
    case TIOCGICOUNT:
        memset(Arg, 0, sizeof(struct serial_icounter_struct));
        return 0;
    default:
        errno = Saved;
        return Result;
    }
}
