// TTransfer hands each call to its backend's state (TSystem, found in the
// backend's folder: posix/ or win32/, a private include folder of this room).
#include "platform/Transfer.h"

#include "TransferSystem.h"

namespace platform {

TTransfer::TTransfer(std::unique_ptr<TSystem> System) : FSystem(std::move(System)) {}

TTransfer::~TTransfer() = default;

void TTransfer::Wait()
{
    FSystem->Wait();
}

bool TTransfer::Finished() const
{
    return FSystem->Finished();
}

int TTransfer::Result(int32_t& Count) const
{
    return FSystem->Result(Count);
}

void TTransfer::Abort()
{
    FSystem->Abort();
}

}  // namespace platform
