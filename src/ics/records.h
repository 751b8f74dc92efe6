// The records of a kalend.idx as a list: through the store (which the caller holds), or read around a
// planner that holds the file, never writing and never taking a day half written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ics/dated_record.h"
#include "store/database.h"

namespace ics {

// Every record of the open store, by date, each day's in its chain order.
std::vector<dated_record> store_records(store::appointment_store& s);

struct snapshot {
    std::vector<dated_record> records;  // by date, then chain order
    std::string error;                  // the file cannot be read at all
    int unsound_days = 0;               // days left out because the file does not hold them soundly
    std::vector<std::string> notes;     // year files that cannot be read, left out
};
// Reads the file twice, and the store's journal beside it before and after, and takes it when both
// reads agree; else `pause` and again, a few times.  A journal that belongs to the file (a save under
// way, or one cut short that no store has rolled back yet) has its old bytes put back in memory, so
// the last state saved whole is read.  A day whose blocks are not all there and marked in the bit map
// is damaged and left out.  The year files of `years` (years since 1900) beside it are read with it, in
// the same two reads: a save that moves dates between them is seen as one (while its joint journal is
// there, it is waited for).
// With `only`, the days from only.first to only.last (day numbers) alone are read and taken.
struct day_range {
    int32_t first = 0, last = 0;
};
snapshot read_snapshot(const std::string& path, const std::function<void()>& pause, const std::vector<int>& years = {},
                       const std::optional<day_range>& only = std::nullopt);

}  // namespace ics
