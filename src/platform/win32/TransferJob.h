// The Windows backend's types for TTransfer's members: the system's
// OVERLAPPED record, declared here without <windows.h>.
#pragma once

#include <memory>

struct _OVERLAPPED;  // <minwinbase.h>
