// ReadLink over the link's port: what waits is the port's input count.
#include <mutex>

#include "link/ReadLink.h"
#include "serial/Comms.h"
#include "vcl/SysUtils.h"

namespace devlink {

namespace {

class TPortSource : public TByteSource {
public:
    explicit TPortSource(serial::TComPort& Port) : FPort(Port) {}
    int32_t Waiting() override { return FPort.InputCount(); }
    int32_t Read(uint8_t* Into, int32_t Max) override { return FPort.Read(Into, Max, true); }

private:
    serial::TComPort& FPort;
};

}  // namespace

void ReadLink(TLink& Link)
{
    std::lock_guard<std::recursive_mutex> Guard(Link.Lock);
    if (!Link.Port)
        throw vcl::Exception("No serial port is attached to the device link");
    TPortSource Source(*Link.Port);
    ReadLink(Link, Source);
}

}  // namespace devlink
