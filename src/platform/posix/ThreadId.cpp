/*
 * Gives the kernel's id of the calling thread, not a pthread handle.
 */
#include "platform/ThreadId.h"

#include <unistd.h>

namespace platform {

int CurrentThreadId()
{
    return int(::gettid());
}

}  // namespace platform
