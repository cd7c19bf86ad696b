// The record of one port's upgrade: one JSON object on one line, for --json
// and for the --log history.
#pragma once

#include <string>

#include "flash/FirmwareFile.h"
#include "flash/Station.h"

namespace flash {

// "ok", "failed", "timeout", "interrupted" ("running" before the end).
const char* OutcomeName(TOutcome Outcome);

// The current time in UTC, as 2026-12-16T14:03:11Z.
std::string UtcNow();

// {"port":"COM3","result":"ok","status":"System Programmed OK","seconds":15.42,
//  "image":"built-in","image_sha256":"…","started":"2026-…Z"}
std::string RecordJson(const TStationView& View, const TFirmware& Firmware, const std::string& Started);

// Text as a JSON string literal, quotes included.
std::string JsonString(const std::string& Text);

}  // namespace flash
