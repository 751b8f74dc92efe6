// Calendar files and vdir directories on the disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ics/calendar.h"
#include "ics/import.h"

namespace ics {

// Calendars larger than this are refused before they are read (libical would hold it all several times).
inline constexpr size_t largest_calendar = 32u << 20;

// The file's text, or nothing and the reason in error.
std::optional<std::string> read_text_file(const std::string& path, std::string& error);
// Replaces the file whole or not at all (pc::replace_file): a reader sees the old file or the new one.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error);
// export -o: a plain file (or none) is replaced so; a name that leads to no plain file (a device such
// as /dev/null or /dev/stdout, a pipe) is written into, as the shell's > would, and never replaced.
bool write_output_file(const std::string& path, const std::string& text, std::string& error);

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
