// What the POSIX backend adds to the shared port tests on exclusivity and
// settings: the tty's exclusive flag held by another opener, and the
// settings termios cannot express, stored without touching the line.
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "serial/PortFixture.h"

using namespace testing_support;
using namespace serial;

namespace {

std::string MessageOf(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const EComPort& E) {
        return E.Message();
    }
    return "(no EComPort)";
}

class PosixSettingsTest : public PortTest {};

}  // namespace

TEST_F(PosixSettingsTest, APortAnotherHolderKeepsExclusiveIsBusyAndStaysItsHolders)
{
    // The holder uses the exclusive flag alone, which does not stop root.
    const int Holder = ::open(Pty.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(Holder, 0);
    ASSERT_EQ(::ioctl(Holder, TIOCEXCL), 0);
    const std::string Message = MessageOf([&] { Port->Open(); });
    EXPECT_EQ(Message, "Unable to open com port: " + std::to_string(EBUSY));
    EXPECT_FALSE(Port->Connected());
    int Exclusive = 0;
    ASSERT_EQ(::ioctl(Holder, TIOCGEXCL, &Exclusive), 0);
    EXPECT_EQ(Exclusive, 1) << "the holder's flag is not the failed open's to clear";
    ::ioctl(Holder, TIOCNXCL);
    ::close(Holder);
    Port->Open();
    EXPECT_TRUE(Port->Connected());
}

// The settings Linux has no equivalent for are applied as line settings and
// kept, but leave the line as it was.
TEST_F(PosixSettingsTest, StoredOnlySettingsAreKeptAndLeaveTheLineAsItWas)
{
    struct TRow {
        const char* Setting;
        std::function<void(TComPort&)> Set;
        std::function<bool(TComPort&)> Stored;
    };
    const TRow Rows[] = {
        {"FlowControl.OutDsrFlow", [](TComPort& P) { P.FlowControl().SetOutDsrFlow(true); },
         [](TComPort& P) { return P.FlowControl().OutDsrFlow(); }},
        {"DiscardNull", [](TComPort& P) { P.SetDiscardNull(true); }, [](TComPort& P) { return P.DiscardNull(); }},
        {"Parity.Replace", [](TComPort& P) { P.Parity().SetReplace(true); },
         [](TComPort& P) { return P.Parity().Replace(); }},
        {"Parity.ReplaceChar", [](TComPort& P) { P.Parity().SetReplaceChar('?'); },
         [](TComPort& P) { return P.Parity().ReplaceChar() == '?'; }},
        {"EventChar", [](TComPort& P) { P.SetEventChar('\n'); }, [](TComPort& P) { return P.EventChar() == '\n'; }},
    };
    Port->SetEvents(TEvents{});
    Port->Open();
    termios Before;
    ASSERT_EQ(::tcgetattr(Pty.Master, &Before), 0);
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Setting);
        TakeCalls();
        Row.Set(*Port);
        EXPECT_EQ(TakeCallerCalls(), std::vector{platform::TPlatformCall::LineSettings});
        EXPECT_TRUE(Row.Stored(*Port));
        termios After;
        ASSERT_EQ(::tcgetattr(Pty.Master, &After), 0);
        EXPECT_EQ(After.c_iflag, Before.c_iflag);
        EXPECT_EQ(After.c_oflag, Before.c_oflag);
        EXPECT_EQ(After.c_cflag, Before.c_cflag);
        EXPECT_EQ(After.c_lflag, Before.c_lflag);
        EXPECT_EQ(std::memcmp(After.c_cc, Before.c_cc, sizeof Before.c_cc), 0);
    }
}

