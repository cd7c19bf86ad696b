/*
 * Checks how a COM name becomes a device path and where the folder of register links is looked
 * for. The first test resolves names against a temporary register and made-up system folders. The
 * second passes the environment values and the password database's home as plain arguments, so it
 * covers the order of choice without touching the process. The third clears the real variables and
 * compares the result with the current user's own entry.
 */
#include "platform/posix/ComRegister.h"

#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "PtyPair.h"

using namespace testing_support;

TEST(ComRegister, NamesResolveThroughTheRegisterFolder)
{
    TComRegisterFolder Register;
    // The target need not exist: the path expected below is that of the link, not what it points
    // to.
    Register.Link(3, "/dev/pts/999");
    EXPECT_EQ(platform::ComRegisterFolder(), Register.Folder);
    EXPECT_EQ(platform::DevicePathForComName("COM3"), Register.Folder + "/COM3");
    // No link: /dev/ttyS3 only when a UART is behind it and it is not the
    // kernel console; else the missing link, whose open fails.
    platform::TPortListSources Fake;
    // Neither folder exists, so no UART can be found for COM4 and the machine's real ports have no
    // say.
    Fake.SysClassTty = Register.Folder + "/no-sysfs";
    Fake.DevFolder = Register.Folder + "/no-dev";
    EXPECT_EQ(platform::DevicePathForComName("COM4", Fake), Register.Folder + "/COM4");
    EXPECT_EQ(platform::DevicePathForComName("LPT1"), "LPT1");
}

TEST(ComRegister, FolderComesFromTheEnvironmentThenThePasswordDatabaseAndNeverFromAnywhereElse)
{
    // A nullptr stands for a variable that is not set, "" for one set to nothing.
    struct TCase {
        const char* ComPorts;
        const char* Xdg;
        const char* Home;
        std::string PasswdHome;
        std::string Folder;
    };
    // The first usable value wins. An empty or relative one is passed over: "rel" for Xdg falls
    // through to "/h". ComPorts is taken as it is, while the others get a subfolder added.
    const std::vector<TCase> Cases = {
        {"/r", "/x", "/h", "/p", "/r"},
        {"", "/x", "/h", "/p", "/x/corlith/comports"},
        {nullptr, nullptr, "/h", "/p", "/h/.config/corlith/comports"},
        {nullptr, "rel", "/h", "/p", "/h/.config/corlith/comports"},
        {nullptr, "", "", "/p", "/p/.config/corlith/comports"},
        {nullptr, nullptr, nullptr, "/p", "/p/.config/corlith/comports"},
        {nullptr, nullptr, "rel", "/p", "/p/.config/corlith/comports"},
        {nullptr, nullptr, nullptr, "", ""},  // no register at all, not /tmp
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(platform::ComRegisterFolderOf(Case.ComPorts, Case.Xdg, Case.Home, Case.PasswdHome),
                  Case.Folder)
            << (Case.ComPorts ? Case.ComPorts : "-") << " " << (Case.Xdg ? Case.Xdg : "-") << " "
            << (Case.Home ? Case.Home : "-") << " " << Case.PasswdHome;
}

TEST(ComRegister, WithoutHomeTheRegisterIsInTheUsersHomeFromThePasswordDatabase)
{
    // Saves and restores the variables this test clears.
    struct TSavedEnv {
        explicit TSavedEnv(const char* AName) : Name(AName)
        {
            if (const char* Value = std::getenv(Name))
                Saved = Value;
            ::unsetenv(Name);
        }
        ~TSavedEnv()
        {
            // A variable that was unset before has no saved value and stays unset.
            if (Saved)
                ::setenv(Name, Saved->c_str(), 1);
        }
        const char* Name;
        std::optional<std::string> Saved;
    };
    // Restored by the destructors, so also when the ASSERT below leaves the test early.
    TSavedEnv ComPorts("CORLITH_COMPORTS"), Xdg("XDG_CONFIG_HOME"), Home("HOME");

    const passwd* Entry = ::getpwuid(::getuid());
    ASSERT_NE(Entry, nullptr);
    const std::string Expected = std::string(Entry->pw_dir) + "/.config/corlith/comports";
    EXPECT_EQ(platform::ComRegisterFolder(), Expected);
    const std::string Com2 = platform::DevicePathForComName("COM2");
    // Depends on the machine: COM2 is ttyS1, one lower, where that port is usable, else the path
    // in the register.
    EXPECT_TRUE(Com2 == "/dev/ttyS1" || Com2 == Expected + "/COM2") << Com2;
}
