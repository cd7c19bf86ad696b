// Simulated devices for corlith-flash's tests, registered as COM ports in a
// register folder of the test's own.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimDevice.h"
#include "image/WorkingImage.h"
#include "support/ComRegisterFolder.h"

namespace flash_test {

class FlashDevicesTest : public ::testing::Test {
protected:
    // Starts a device as COM<Number>; LineRate: it keeps a real line's pace.
    sim::TSimDevice& StartDevice(int Number, const sim::TSimFaults& Faults = {}, bool LineRate = false)
    {
        sim::TSimOptions Options;
        Options.ComNumber = Number;
        Options.Faults = Faults;
        Options.LineRate = LineRate;
        return StartDevice(Options);
    }

    sim::TSimDevice& StartDevice(const sim::TSimOptions& Options)
    {
        Devices.push_back(std::make_unique<sim::TSimDevice>(Options));
        Devices.back()->Start();
        return *Devices.back();
    }

    static bool FlashHolds(const sim::TSimDevice& Device, const uint8_t* Image)
    {
        const std::vector<uint8_t> Flash = Device.Flash();
        return Flash.size() == static_cast<size_t>(image::ImageSize) &&
               std::memcmp(Flash.data(), Image, Flash.size()) == 0;
    }

    void TearDown() override
    {
        for (auto& Device : Devices)
            Device->Stop();
    }

    testing_support::TComRegisterFolder Register;
    std::vector<std::unique_ptr<sim::TSimDevice>> Devices;
};

// The value of Key in a flat JSON object line, as its text ("" when absent).
inline std::string JsonField(const std::string& Line, const std::string& Key)
{
    const std::string Tag = "\"" + Key + "\":";
    const size_t At = Line.find(Tag);
    if (At == std::string::npos)
        return {};
    size_t Pos = At + Tag.size();
    if (Line[Pos] != '"')
        return Line.substr(Pos, Line.find_first_of(",}", Pos) - Pos);
    std::string Value;
    for (++Pos; Pos < Line.size() && Line[Pos] != '"'; ++Pos) {
        if (Line[Pos] == '\\')
            ++Pos;
        Value += Line[Pos];
    }
    return Value;
}

}  // namespace flash_test
