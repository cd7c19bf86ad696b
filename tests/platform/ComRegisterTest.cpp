#include "platform/posix/ComRegister.h"

#include "PtyPair.h"

using namespace testing_support;

TEST(ComRegister, NamesResolveThroughTheRegisterFolder)
{
    TComRegisterFolder Register;
    Register.Link(3, "/dev/pts/999");
    EXPECT_EQ(platform::ComRegisterFolder(), Register.Folder);
    EXPECT_EQ(platform::DevicePathForComName("COM3"), Register.Folder + "/COM3");
    EXPECT_EQ(platform::DevicePathForComName("COM4"), "/dev/ttyS3");
    EXPECT_EQ(platform::DevicePathForComName("LPT1"), "LPT1");
}
