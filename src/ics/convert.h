// The conversion between the records of kalend.idx and iCalendar events (libical components).
//
// An appointment goes out as an event at its start (in the local zone) lasting its length, with its
// message as SUMMARY, its place as LOCATION and, when its alarm is on, a VALARM the travel time before
// the start; a reminder as an event at its time with its two lines as SUMMARY.  Properties of our own
// keep what iCalendar has no field for, so an event we wrote comes back as the same record:
//   X-KALEND-KIND    APPOINTMENT or REMINDER
//   X-KALEND-SLOT    the record's date, hour and quarter as stored (YYYYMMDD HH Q), for hours past 23
//   X-KALEND-TRAVEL  minutes;  X-KALEND-MARKS the marks byte;  X-KALEND-ALARM kept alarm's HH:MM
//   X-KALEND-SPLIT   a reminder: how many characters of SUMMARY are its first line
//   X-KALEND-LENGTH  a reminder's length when it is not 1
//   X-KALEND-TEXT    both texts in hex, when one begins or ends with a blank (readers trim those)
// Events from other programs are fitted to what a record can hold, and every change is said.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ics/dated_record.h"
#include "ics/event_text.h"
#include "store/database.h"

namespace ics {

// The zone local times are written in: a name libical knows, UTC, or none (floating times).
struct local_zone {
    std::string tzid;
    icaltimezone* zone = nullptr;
    bool utc = false;
    written_zone written() const { return {tzid, utc}; }
};
// The system's zone (system_zone_name), when libical knows it.
local_zone system_zone();
// The zone's VTIMEZONE, from the first day of from_year (since 1900) on, under the zone's own name;
// empty for UTC and floating times.
std::string vtimezone_text(const local_zone& zone, int from_year);

// Whether two records are the same one (record_identity's fields).
bool same_record(const dated_record& a, const dated_record& b);
// The identity a UID of ours names.
std::optional<uint64_t> identity_of_uid(const std::string& uid);

// Days (day_number) that events from other programs are taken from; recurring ones are expanded in it.
struct import_window {
    int32_t first = 0, last = 0;
};

struct event_result {
    std::string summary;                // for messages, UTF-8
    bool ours = false;                  // written by us (X-KALEND-KIND)
    std::vector<dated_record> records;  // one per occurrence
    std::vector<std::string> adapted;   // "2026-12-24 10:20: the start rounded down to 10:15"
    std::string refused;                // why nothing of the event can be taken; empty when it can
    bool skipped = false;               // cancelled, or no occurrence in the window: nothing to take
};

// occurrences_overridden: RECURRENCE-IDs (recurrence_id_key) that other components of the same UID
// replace.  first_hour, last_hour: the hours the planner's time map shows; a timed event starting
// outside them becomes a reminder, which the planner lists whatever its time.
struct convert_options {
    import_window window;
    int first_hour = 0, last_hour = 23;
    // More occurrences than this and the event is refused: by default what a database can hold.
    size_t most_occurrences = static_cast<size_t>(store::entry_count * store::max_day_records);
};
// replaced_from: a RECURRENCE-ID;RANGE=THISANDFUTURE's key; the occurrences from it on are another
// component's.
event_result event_to_records(icalcomponent* vevent, const convert_options& options,
                              const std::set<int64_t>& occurrences_overridden = {}, int64_t replaced_from = INT64_MAX);
// How many occurrences of the event's first RRULE come before the occurrence of the key.
int occurrences_before(icalcomponent* vevent, int64_t key);
// The occurrence a RECURRENCE-ID component replaces, as the keys of occurrences_overridden; of_dates
// when the series it belongs to repeats on dates (all day).
int64_t recurrence_id_key(icalcomponent* vevent, bool of_dates = false);
// Whether the event's DTSTART is a date (an all-day event).
bool starts_on_dates(icalcomponent* vevent);

}  // namespace ics
