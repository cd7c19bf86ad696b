// The system's id of the calling thread (as a debugger or `ps -L` shows it),
// for tests that check which thread ran a call.
#pragma once

namespace platform {

int CurrentThreadId();

}  // namespace platform
