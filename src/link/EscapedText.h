// Text that came from a device or from a command line, made safe to show:
// on a terminal, in a trace line, in a window's panel. Pure and thread-safe.
#pragma once

#include <string>

namespace devlink {

// One line with no control character in it. Printable ASCII and whole UTF-8
// characters stay as they are; a carriage return, a line feed and a tab
// become \r, \n and \t; every other control character (below 0x20, DEL, the
// C1 controls U+0080 to U+009F, the Unicode line and paragraph separators
// and the bidirectional overrides) and every byte that is not part of a whole
// UTF-8 character become \xNN, one per byte. A backslash stays as it is, so
// that a Windows path reads as typed; the records keep the exact bytes.
std::string EscapedText(const std::string& Text);

}  // namespace devlink
