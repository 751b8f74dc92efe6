/*
 * Looks up the system's zone in libical and decides when two records are the same one, either
 * field by field or by reading the identity back out of a UID.
 */
#include "ics/convert.h"

#include <cstdio>

#include "ics/convert_parts.h"

namespace ics {

using namespace detail;

local_zone system_zone() {
    written_zone name = system_zone_name();
    if (name.utc) return {name.tzid, icaltimezone_get_utc_timezone(), true};
    if (name.tzid.empty()) return {};
    if (icaltimezone* z = icaltimezone_get_builtin_timezone(name.tzid.c_str())) return {name.tzid, z, false};
    return {};
}

bool same_record(const dated_record& a, const dated_record& b) {
    const store::appt_record &x = a.record, &y = b.record;
    return a.date == b.date && x.is_reminder() == y.is_reminder() && x.hour == y.hour && x.quarter == y.quarter &&
           x.length == y.length && x.travel == y.travel &&
           (x.marks & store::mark_alarm) == (y.marks & store::mark_alarm) && text_of(x.place) == text_of(y.place) &&
           text_of(x.message) == text_of(y.message);
}

std::optional<uint64_t> identity_of_uid(const std::string& uid) {
    unsigned long long v = 0;
    int used = 0;
    // The prefix takes 7 characters and the identity 16 hex digits, so used must be 23; a shorter
    // number stops earlier and is refused, while a tail such as "-2@klics" is ignored.
    if (uid.size() < 23 || std::sscanf(uid.c_str(), "kalend-%16llx%n", &v, &used) != 1 || used != 23)
        return std::nullopt;
    return v;
}

}  // namespace ics
