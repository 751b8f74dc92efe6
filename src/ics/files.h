// Calendar files and vdir directories on the disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ics/calendar.h"
#include "ics/import.h"
#include "ics/text_files.h"

namespace ics {

// Every event of the calendar files (of several versions of one, the latest), or nothing and why (then
// no file's events are taken).  What was passed over in a file goes to notes.
std::optional<std::vector<source_event>> read_calendar_files(const std::vector<std::string>& paths,
                                                             const convert_options& options, std::string& error,
                                                             std::vector<std::string>* notes = nullptr);

// A vdir (one .ics a calendar object, as vdirsyncer keeps a server's calendar): export writes a file
// for each record no file holds and removes our files whose record is gone here, unless the file was
// changed elsewhere since we wrote it; nothing changed on either side is ever lost.
struct vdir_report {
    int written = 0, removed = 0, kept = 0;
    std::vector<std::string> lines;
};
std::optional<vdir_report> export_vdir(const std::string& dir, const std::vector<dated_record>& records,
                                       const local_zone& zone, time_t stamp, const convert_options& options,
                                       std::string& error);
// The events of a vdir; an event of ours changed elsewhere replaces the record it was made from, and a
// record whose file was deleted elsewhere since klics last saw the vdir is deleted (unless it changed here).
std::optional<std::vector<source_event>> read_vdir(const std::string& dir, const std::vector<dated_record>& held,
                                                   const convert_options& options, std::string& error);
// Remembers what each file holds, for telling a file deleted elsewhere from one never there.
bool save_vdir_state(const std::string& dir, const convert_options& options, std::string& error);

}  // namespace ics
