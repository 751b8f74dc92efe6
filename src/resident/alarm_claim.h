// One notification per alarm, however many resident copies ring it: the first copy to ring an alarm
// claims it in kalend.claims beside the database (a small file, locked while it is read and written,
// one line an alarm rung in the last days), and only that copy tells the desktop.  Every copy still
// shows its box.
#pragma once

#include <cstdint>
#include <string>

#include "store/database.h"

namespace resident {

inline constexpr const char* claims_file = "kalend.claims";

// The alarm's name in the claims: its day's number, its record (start, kind, a checksum of its texts)
// and the tick it is due at (a kept alarm rung again is a new alarm).
std::string alarm_claim_key(int month, int day, int year, const store::appt_record& r, int64_t due_tick);
// True for the first copy to claim the key (also when the claims cannot be kept: better twice than
// never).  Claims of days before day_number - 2 are dropped.
bool claim_alarm(const std::string& dir, const std::string& key, int32_t day_number);

}  // namespace resident
