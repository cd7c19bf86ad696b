// The words a user reads for a failed line: the port's message kept as it
// is, the system's words for its code, and what to do when the device has
// gone.
#include "serial/LineFailure.h"

#include <gtest/gtest.h>

namespace {

TEST(LineFailure, TheCodeGetsTheSystemsWordsAndAGoneDeviceWhatToDo)
{
    const std::string Gone =
        ": the device is gone or its cable is out; plug it in again, the port is opened again by itself";
    const struct {
        const char* Message;
        std::string Shown;
    } Cases[] = {
        {"Unable to read com status: 5", "Unable to read com status: 5 (Input/output error)" + Gone},
        {"Operation failed: 5", "Operation failed: 5 (Input/output error)" + Gone},
        {"Unable to set com state: 6", "Unable to set com state: 6 (No such device or address)" + Gone},
        {"Operation failed: 19", "Operation failed: 19 (No such device)" + Gone},
        {"Operation failed: 22", "Operation failed: 22 (Invalid argument)"},
        // Not a code at the end: shown as it is.
        {"The serial port stopped reporting", "The serial port stopped reporting"},
        {"Cannot set SyncMethod while connected", "Cannot set SyncMethod while connected"},
        {"Unable to read com status: ", "Unable to read com status: "},
        {"Unable to read com status: 5x", "Unable to read com status: 5x"},
        {"Operation failed: 99999999999", "Operation failed: 99999999999"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(serial::LineFailureText(Case.Message), Case.Shown) << Case.Message;
}

}  // namespace
