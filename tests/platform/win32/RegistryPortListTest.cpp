// The Windows port list: the values of a registry key made by the test
// under HKEY_CURRENT_USER, in place of HARDWARE\DEVICEMAP\SERIALCOMM.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "platform/PortList.h"

#include <windows.h>

namespace {

// Fills a scratch registry key with values and checks the ports that ListComPorts makes of them.
// SetUp creates the key and keeps it open in Key, Add writes string values through that handle,
// and a test then hands Sources, the root and path of the same key, to the function under test.
class RegistryPortList : public ::testing::Test {
protected:
    void SetUp() override
    {
        Sources.Root = platform::TRegistryRoot::CurrentUser;
        // The process id gives each running copy of the test program its own key, so copies that
        // run together don't see each other's values.
        Sources.Key = "Software\\corlith-tests\\SERIALCOMM-" + std::to_string(::GetCurrentProcessId());
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, Sources.Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &Key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        ::RegCloseKey(Key);
        ::RegDeleteKeyA(HKEY_CURRENT_USER, Sources.Key.c_str());
    }
    void Add(const char* Name, const std::string& Data)
    {
        // The size of REG_SZ data includes the terminating null, hence the extra one: "COM3" is
        // stored as 5 bytes.
        ASSERT_EQ(::RegSetValueExA(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Data.c_str()),
                                   DWORD(Data.size() + 1)),
                  ERROR_SUCCESS);
    }

    platform::TPortListSources Sources;
    HKEY Key = nullptr;
};

TEST_F(RegistryPortList, EveryValueIsAPortNamedByItsData)
{
    Add("\\Device\\Serial0", "COM3");
    Add("\\Device\\Serial1", "COM1");
    Add("\\Device\\VCP0", "COM10");
    Add("\\Device\\Odd", "LPT7");
    auto Ports = platform::ListComPorts(Sources);
    // Registry enumeration promises no order, so the ports are sorted by name. The order is
    // textual, which puts COM10 before COM3.
    std::sort(Ports.begin(), Ports.end(), [](const auto& A, const auto& B) { return A.Name < B.Name; });
    ASSERT_EQ(Ports.size(), 4u);
    const struct {
        const char* Name;
        int Number;
        const char* Device;
    } Expected[] = {{"COM1", 1, "\\Device\\Serial1"}, {"COM10", 10, "\\Device\\VCP0"},
                    {"COM3", 3, "\\Device\\Serial0"}, {"LPT7", 0, "\\Device\\Odd"}};
    for (size_t I = 0; I < Ports.size(); ++I) {
        EXPECT_EQ(Ports[I].Name, Expected[I].Name);
        EXPECT_EQ(Ports[I].Number, Expected[I].Number);
        EXPECT_EQ(Ports[I].Device, Expected[I].Device);
    }
}

TEST_F(RegistryPortList, AnEmptyKeyAndAMissingKeyGiveNoPorts)
{
    EXPECT_TRUE(platform::ListComPorts(Sources).empty());
    platform::TPortListSources Missing = Sources;
    Missing.Key += "-not-there";
    EXPECT_TRUE(platform::ListComPorts(Missing).empty());
}

TEST_F(RegistryPortList, DataTooLongForTheBufferEndsTheList)
{
    // The list is read with 256-byte buffers: a value that does not fit
    // ends it there, as the enumeration reports no success for it.
    Add("\\Device\\Long", std::string(300, 'C'));
    // 300 characters and the terminator make 301 bytes. This is the key's only value, so the list
    // stays empty instead of holding a shortened name.
    EXPECT_TRUE(platform::ListComPorts(Sources).empty());
}

}  // namespace
