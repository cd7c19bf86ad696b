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

// {"port":"COM3","device":"/dev/ttyUSB0","result":"ok","status":"System Programmed OK",
//  "blocks":40,"blocks_total":40,"device_state":"running its new firmware",
//  "last_reply":"READY TO UPGRADE","fw_id_reply":"FW 2.07","started":"2026-…Z","finished":"2026-…Z","seconds":15.42,
//  "image":"built-in","image_sha256":"…","tool_version":"2.07"}
std::string RecordJson(const TStationView& View, const TFirmware& Firmware, const std::string& Started,
                       const std::string& Finished);

// Bytes as received from a device, as a JSON string literal: each byte one
// character of the same number (U+0000 to U+00FF), so no byte is lost;
// control characters and bytes from 0x7F on are written as \u00XX.
std::string JsonBytes(const std::string& Bytes);

// Text as a JSON string literal, quotes included. Valid UTF-8 is kept as
// it is; a byte that is not part of it becomes U+FFFD.
std::string JsonString(const std::string& Text);

}  // namespace flash
