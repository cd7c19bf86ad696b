/*
 * Returns the calling thread's Windows thread id as an int.
 */
#include "platform/ThreadId.h"

#include <windows.h>

namespace platform {

int CurrentThreadId()
{
    return int(::GetCurrentThreadId());
}

}  // namespace platform
