// A record with its date: what klics lists, exports and imports.  No iCalendar here, so the commands
// that only read the day link none.
#pragma once

#include <string>
#include <tuple>

#include "store/database.h"

namespace ics {

struct record_date {
    int month = 0, day = 0, year = 0;  // year since 1900
    friend bool operator==(const record_date&, const record_date&) = default;
    friend auto operator<=>(const record_date& a, const record_date& b) {
        return std::tie(a.year, a.month, a.day) <=> std::tie(b.year, b.month, b.day);
    }
};
struct dated_record {
    record_date date;
    store::appt_record record;
};

// Formats a date for messages: 2026-12-24.
std::string iso_date(const record_date& d);

}  // namespace ics
