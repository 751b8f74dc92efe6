// Taking converted events into the store: an event goes in whole or not at all, a record the day
// already holds is not added again, and what does not fit is said with its reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ics/convert.h"
#include "store/calendar.h"
#include "store/database.h"

namespace ics {

struct source_event {
    std::string where;  // the file it came from
    std::string uid;
    event_result result;
    // An event of ours changed elsewhere: the record it was made from, to be replaced by it.
    std::optional<dated_record> replaces;
};

struct import_report {
    int imported = 0, adapted = 0, refused = 0, already = 0, skipped = 0, deleted = 0;
    int not_written = 0;             // planned, but the store could not take them (a write failed)
    std::vector<std::string> lines;  // what was adapted and refused, one line each
    std::string summary() const;
};

// Plans every event against what the store holds, then gives the store what fits.  The store must be
// open; what it could not write shows in not_written and in close_store's result.  Dates before
// `today` (a day number) can leave kalend.idx for their year files, so only dates from today on count
// against its 365; without today every date counts.
import_report import_events(store::appointment_store& s, const std::vector<source_event>& events,
                            int32_t today = store::no_date);

// The line an import that could not be saved ends with, by why the save failed (an errno value, 0
// when none was given): a write error is said as one, not as a full disk.
std::string not_saved_line(int error);

}  // namespace ics
