// Line rates by number through termios2 (BOTHER), for the rates that have no
// B constant (14400, 56000). Kept apart from <termios.h>, which clashes with
// the kernel's termios2 header.
#pragma once

#include <cstdint>

namespace platform {

// Sets input and output rate of the tty Fd to Baud, after the output has
// drained when AfterDrain; 0 or the errno.
int SetLineRate(int Fd, uint32_t Baud, bool AfterDrain = false);

// The output rate of the tty Fd in bits per second; 0 or the errno. On a
// pty either side shows what was set on the other.
int GetLineRate(int Fd, uint32_t& Baud);

}  // namespace platform
