// Fuzz target: any bytes as a calendar file for klics import.  What the reader makes of it must be
// records the planner can hold (a time on its day, a length of 15 minutes to 15 hours, texts that fit);
// those records, written out and read back, must come back the same; and imported into a database
// that already holds some, they must leave it sound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "ics/calendar.h"
#include "ics/import.h"
#include "pc/file_io.h"
#include "store/calendar.h"

namespace {

void check_fits(const ics::dated_record& d) {
    const store::appt_record& r = d.record;
    if (store::date_to_day_number(d.date.month, d.date.day, d.date.year) < 0) std::abort();
    if (r.is_reminder() ? r.hour > 23 || r.quarter > 59 || r.length != 1 || r.travel != 0
                        : r.hour > 23 || r.quarter > 3 || r.length < 1 || r.length > 60 || r.travel > 59)
        std::abort();
    size_t field = r.is_reminder() ? 35 : 40;
    if (strnlen(r.place.data(), 41) > field || strnlen(r.message.data(), 41) > field) std::abort();
}

std::string image(const ics::dated_record& d) {
    uint8_t b[store::record_size];
    store::encode_record(d.record, b);
    return ics::iso_date(d.date) + std::string(reinterpret_cast<char*>(b), sizeof b);
}

// The import into a database holding a day of its own; the database must stay sound.
void import_into_a_database(icalcomponent* root, const ics::convert_options& options) {
    static const std::string path = "/tmp/kalend-fuzz-ics-" + std::to_string(getpid()) + ".idx";
    pc::io().fsync = [](int) { return 0; };  // durability is not what is tested, and costs the most
    ::unlink(path.c_str());
    std::vector<ics::source_event> events;
    for (ics::calendar_event& e : ics::calendar_events(root, options))
        events.push_back({"fuzz", e.uid, std::move(e.result), std::nullopt});
    store::appointment_store s(path, store::notice_sink{});
    if (s.open_store() != 0) std::abort();
    for (int k = 0; k < 9; ++k) {
        store::day_slot* slot = s.load_day(1, 15, 127);
        store::appt_record* r = slot ? s.add_record(*slot, 1) : nullptr;
        if (!r) std::abort();
        r->hour = static_cast<uint8_t>(9 + k), r->length = 1;
        ++slot->dirty;
    }
    s.hold_saves();
    ics::import_events(s, events);
    if (!s.end_saves() || !s.close_store(store::appointment_store::closing::final)) std::abort();
    if (!store::check_database(path).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool zone_set = setenv("TZ", "Europe/Berlin", 1) == 0;
    (void)zone_set;
    ics::convert_options options;
    options.window = {store::date_to_day_number(1, 1, 127), store::date_to_day_number(3, 31, 127)};
    ics::parsed_calendar cal = ics::parse_calendar(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!cal.root) return 0;
    std::vector<ics::dated_record> all;
    for (const ics::calendar_event& e : ics::calendar_events(cal.root.get(), options)) {
        if (!e.result.refused.empty() && !e.result.records.empty()) std::abort();  // refused means nothing taken
        for (const ics::dated_record& d : e.result.records) {
            if (!e.result.ours) check_fits(d);
            all.push_back(d);
        }
    }
    // Out and back in: the same records (those far enough from 2099's end that their hour stays inside).
    std::erase_if(all,
                  [](const ics::dated_record& d) { return d.date.year == store::last_year || d.record.length == 0; });
    ics::parsed_calendar back = ics::parse_calendar(ics::calendar_text(all, ics::system_zone(), 0));
    if (!back.root) std::abort();
    std::vector<std::string> again;
    for (const ics::calendar_event& e : ics::calendar_events(back.root.get(), options))
        for (const ics::dated_record& d : e.result.records) again.push_back(image(d));
    std::vector<std::string> before;
    for (const ics::dated_record& d : all) before.push_back(image(d));
    import_into_a_database(cal.root.get(), options);
    if (again != before) {
        auto show = [](const char* what, const std::vector<std::string>& images) {
            for (const std::string& i : images) {
                std::fprintf(stderr, "%s %.10s", what, i.c_str());
                for (size_t k = 10; k < i.size(); ++k) std::fprintf(stderr, " %02x", static_cast<uint8_t>(i[k]));
                std::fprintf(stderr, "\n");
            }
        };
        show("before", before);
        show("again ", again);
        std::abort();
    }
    return 0;
}
