// TSerialDevice: one open serial line, the handle-based serial calls of the
// port component: open, line settings, queue sizes, time-outs, transfers
// that finish at once or go on in the background, purge, bytes waiting and
// the wait for line events. Each system's backend (platform/posix: a tty
// named through the COM port register; platform/win32: \\.\COMn and the
// Win32 serial calls) keeps its state in TSystem, defined in its own folder.
//
// Errors: every operation that can fail returns 0 or the system's code of
// the call that failed (errno, or GetLastError() on Windows; the codes the
// callers look at are in platform/SystemErrors.h); nothing here raises.
//
// Thread-safety: WaitEvent runs on one thread (the port's event thread);
// StopWait, RaiseEvents and the transfer calls may come from any other
// thread. Settings are applied by the port's callers, one at a time. The
// device must outlive every TTransfer it started.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/LineSettings.h"
#include "platform/Transfer.h"

namespace platform {

class TSerialDevice {
public:
    // Opens the device "COMn" names, read/write, exclusively. POSIX: the
    // name is resolved once and the node it leads to is checked, then that
    // very node opened: a console or a terminal in use is refused with
    // EPERM, a port another process holds or has a UUCP lock on with EBUSY,
    // a register link whose device has changed with ESTALE (OpenFailureText
    // gives the words, naming the node and the holder). Then non-
    // blocking, not as the controlling tty, TIOCEXCL and an advisory lock,
    // raw mode; EBUSY when another opener has set the tty's exclusive flag,
    // EWOULDBLOCK when it holds the lock, and a failed open leaves a flag it
    // did not set as it found it. Windows: \\.\COMn, no sharing,
    // overlapped. 0 with Device set, or the code.
    static int Open(const std::string& ComName, std::unique_ptr<TSerialDevice>& Device);
    ~TSerialDevice();
    TSerialDevice(const TSerialDevice&) = delete;
    TSerialDevice& operator=(const TSerialDevice&) = delete;

    // The driver's queue sizes (recorded only on Linux, which has none to
    // ask for; there the input size sets the 80 % mark of EV_RX80FULL).
    int SetQueueSizes(uint32_t InQueue, uint32_t OutQueue);
    // Applies what termios expresses: rate, data bits, parity and its check,
    // stop bits, CTS/RTS and XON/XOFF flow control with their characters,
    // DTR and RTS on or off. Stored only, without effect on the line: DSR
    // output flow control (OutxDsrFlow), DTR handshake, RTS toggle, the
    // error replacement character, discarding NULs, the XON/XOFF limits and
    // the EOF and event characters (the line raises no EV_RXFLAG).
    int SetLineSettings(const TLineSettings& Settings);
    int SetTimeouts(const TTimeouts& Timeouts);
    // Bytes waiting in the input queue.
    int BytesWaiting(int32_t& Count);
    // PURGE_* flags: the abort flags end the pending transfers of that
    // direction, the clear flags discard the queued bytes.
    int Purge(uint32_t Flags);

    // Starts a transfer of Count bytes. 0 when it finished at once (Done
    // holds the count), ErrPending when it goes on in Pending, else the
    // code. The buffer must stay valid until Pending has been released.
    int StartWrite(const void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending);
    int StartRead(void* Buffer, int32_t Count, int32_t& Done, std::unique_ptr<TTransfer>& Pending);

    // The EV_* bits that WaitEvent reports; others are dropped.
    int SetEventMask(uint32_t Mask);
    // Blocks until at least one masked event has happened since the last
    // report and returns 0 with all of them in Events; ErrCancelled once
    // StopWait has been called (for good); another code when the wait
    // itself failed. POSIX: a line that has gone away is reported once as
    // EV_RXCHAR (so that its reader meets the failure); the next wait fails
    // with EIO.
    int WaitEvent(uint32_t& Events);
    // Ends the current and every later WaitEvent; any thread.
    void StopWait();

    // The seam for the events a line may not produce (a pty has no modem
    // lines, breaks or line errors): the next wait reports Events as if the
    // line had raised them. Any thread.
    void RaiseEvents(uint32_t Events);

    // How the last wait of this device learnt of events: not yet known (no
    // wait has ended so far), the system's own event wait, or by watching
    // the queues and the line status (a driver whose event wait fails: Wine
    // on a pty). POSIX always waits on the system (epoll). Any thread.
    enum class TWaitPath { Unknown, SystemWait, Watching };
    TWaitPath WaitPath() const;

    const std::string& Path() const { return FPath; }

private:
    friend class TTransfer;  // its backend state reports writes and its end to the device's
    // The backend's state and calls: platform/posix/SerialDeviceSystem.h or
    // platform/win32/SerialDeviceSystem.h.
    struct TSystem;
    TSerialDevice(std::string Path, std::unique_ptr<TSystem> System);

    const std::string FPath;
    const std::unique_ptr<TSystem> FSystem;
};

}  // namespace platform
