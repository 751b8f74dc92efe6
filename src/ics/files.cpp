/*
 * Reads calendar files and keeps a directory with one .ics file per record in step with the
 * planner. The directory functions load it through vdir_files, which gives nothing at all if one
 * file fails, so no decision rests on half a view. A state file remembers which record identities
 * each file held; gone_files compares it with the files present to tell a file deleted elsewhere
 * from a record not yet exported. export_vdir writes and removes files but leaves such deletions
 * pending, read_vdir turns them into events, and save_vdir_state drops them from the state, so
 * calling it before an import has acted on them would lose them.
 */
#include "ics/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "ics/text.h"
#include "pc/file_io.h"

namespace ics {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called before anything else can change it.
std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

struct vdir_file {
    std::string path;
    std::vector<calendar_event> events;
    std::vector<dated_record> records() const {
        std::vector<dated_record> out;
        for (const calendar_event& e : events) out.insert(out.end(), e.result.records.begin(), e.result.records.end());
        return out;
    }
};

// The events of one calendar file, or none with the reason in error.
std::optional<std::vector<calendar_event>> file_events(const std::string& path, const convert_options& options,
                                                       std::string& error, std::vector<std::string>* notes = nullptr) {
    std::optional<std::string> text = read_text_file(path, error);
    if (!text) return std::nullopt;
    parsed_calendar cal = parse_calendar(*text);
    // One file that cannot be parsed fails the whole reading, with its path put before the reason.
    if (!cal.root) {
        error = path + ": " + cal.error;
        return std::nullopt;
    }
    if (notes && !cal.note.empty()) notes->push_back(path + ": " + cal.note);
    return calendar_events(cal.root.get(), options);
}

std::optional<std::vector<vdir_file>> vdir_files(const std::string& dir, const convert_options& options,
                                                 std::string& error) {
    if (!pc::is_directory(dir)) {
        error = dir + ": no such directory";
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> names = pc::directory_names(dir);
    if (!names) {
        error = failure(dir);
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const std::string& name : *names) {
        // The state file does not pass this test: a name whose one dot comes first has no
        // extension.
        if (fs::path(name).extension() != ".ics") continue;
        std::string path = (fs::path(dir) / name).string();
        struct stat st {};
        // A name that vanished since the listing, or a link to nothing, gives ENOENT and is passed
        // over. Another error ends the reading, because a file wrongly thought absent would look
        // deleted and cost its record.
        if (pc::io().stat(path.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) paths.push_back(path);
        } else if (errno != ENOENT) {  // a file that cannot be looked at is not taken for none
            error = failure(path);
            return std::nullopt;
        }
    }
    // Makes the order of files, and so of events and messages, independent of how the system lists
    // the directory.
    std::sort(paths.begin(), paths.end());
    std::vector<vdir_file> out;
    for (const std::string& p : paths) {
        std::optional<std::vector<calendar_event>> events = file_events(p, options, error);
        if (!events) return std::nullopt;
        out.push_back({p, std::move(*events)});
    }
    return out;
}

// Compares the fields themselves, not the identities, by going through the whole list.
bool holds(const std::vector<dated_record>& records, const dated_record& r) {
    return std::any_of(records.begin(), records.end(), [&](const dated_record& x) { return same_record(x, r); });
}

// What each file of the vdir held when klics last left it, by record identity: a file gone since was
// deleted elsewhere, and its records, unchanged here, go too.
constexpr const char* state_name = ".klics-state";
using vdir_state = std::map<std::string, std::vector<uint64_t>>;

vdir_state read_state(const std::string& dir) {
    vdir_state state;
    std::string error;
    std::optional<std::string> text = read_text_file((fs::path(dir) / state_name).string(), error);
    // Without a readable state nothing counts as deleted elsewhere, so a first run removes no
    // records.
    if (!text) return state;
    size_t at = 0;
    while (at < text->size()) {
        size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // The line is a file name, then its identities in hex, with blanks between. No blank at
        // all means a file that held no records: substr takes the whole line and the loop below
        // does not run.
        size_t space = line.find(' ');
        std::vector<uint64_t>& ids = state[line.substr(0, space)];
        for (size_t p = space; p != std::string::npos && p + 1 < line.size(); p = line.find(' ', p + 1))
            ids.push_back(std::strtoull(line.c_str() + p + 1, nullptr, 16));
    }
    return state;
}

// The entries of files deleted elsewhere since.
vdir_state gone_files(const vdir_state& state, const std::vector<vdir_file>& files) {
    vdir_state gone;
    if (files.empty()) return gone;  // a vdir emptied by mistake deletes nothing here
    std::set<std::string> there;
    // Names alone are compared: a file that is still there with other contents is not gone.
    for (const vdir_file& f : files) there.insert(fs::path(f.path).filename().string());
    for (const auto& [name, ids] : state)
        if (!there.count(name)) gone[name] = ids;
    return gone;
}

std::set<uint64_t> identities(const vdir_state& state) {
    // A set, so that an identity listed under two files comes out once.
    std::set<uint64_t> out;
    for (const auto& [name, ids] : state) out.insert(ids.begin(), ids.end());
    return out;
}

// The state of the vdir as it now is, with `carried` (files gone whose records await the import).
bool write_state(const std::string& dir, const convert_options& options, const vdir_state& carried,
                 std::string& error) {
    // Reads the directory afresh, so that files just written or removed by the export are in the
    // state as they now are on disk.
    std::optional<std::vector<vdir_file>> files = vdir_files(dir, options, error);
    if (!files) return false;
    vdir_state state = carried;
    for (const vdir_file& f : *files) {
        std::vector<uint64_t>& ids = state[fs::path(f.path).filename().string()];
        // A carried name may be back on disk; its old identities then give way to those it holds
        // now.
        ids.clear();
        for (const dated_record& r : f.records()) ids.push_back(record_identity(r));
    }
    // read_state skips this line for its "#".
    std::string text = "# klics: the records each file held when klics last saw this directory\n";
    char id[24];
    for (const auto& [name, ids] : state) {
        text += name;
        for (uint64_t i : ids) {
            std::snprintf(id, sizeof id, " %016llx", static_cast<unsigned long long>(i));
            text += id;
        }
        text += "\n";
    }
    return write_file_atomically((fs::path(dir) / state_name).string(), text, error);
}

}  // namespace

std::optional<std::vector<source_event>> read_calendar_files(const std::vector<std::string>& paths,
                                                             const convert_options& options, std::string& error,
                                                             std::vector<std::string>* notes) {
    std::vector<std::pair<std::string, calendar_event>> all;
    for (const std::string& p : paths) {
        std::optional<std::vector<calendar_event>> events = file_events(p, options, error, notes);
        if (!events) return std::nullopt;
        for (calendar_event& e : *events) all.emplace_back(p, std::move(e));
    }
    // Of the versions of one event in these files, the latest.
    std::vector<const calendar_event*> events;
    // These point into all, which must not grow or move from here on.
    for (const auto& [p, e] : all) events.push_back(&e);
    std::vector<bool> keep = latest_versions(events);
    std::vector<source_event> out;
    // The flags follow the order of all. Results are moved out only now, after latest_versions has
    // compared the events.
    for (size_t i = 0; i < all.size(); ++i)
        if (keep[i]) out.push_back({all[i].first, all[i].second.uid, std::move(all[i].second.result), std::nullopt});
    return out;
}

std::optional<vdir_report> export_vdir(const std::string& dir, const std::vector<dated_record>& records,
                                       const local_zone& zone, time_t stamp, const convert_options& options,
                                       std::string& error) {
    std::optional<std::vector<vdir_file>> files = vdir_files(dir, options, error);
    if (!files) return std::nullopt;
    vdir_report report;
    std::vector<dated_record> on_disk;
    std::map<std::string, const vdir_file*> by_name;
    for (const vdir_file& f : *files) {
        std::vector<dated_record> held = f.records();
        on_disk.insert(on_disk.end(), held.begin(), held.end());
        by_name[fs::path(f.path).filename().string()] = &f;
    }
    // The old state has to be read before write_state replaces it at the end.
    vdir_state gone_state = gone_files(read_state(dir), *files);
    std::set<uint64_t> gone = identities(gone_state);
    std::vector<std::string> uids = record_uids(records);
    for (size_t i = 0; i < records.size(); ++i) {
        // The test below looks through the records of the whole directory, so a record that came
        // from a file under another name is not written a second time.
        std::string name = uids[i] + ".ics";
        // A file of this record changed elsewhere waits for the import; it is not written over.
        if (holds(on_disk, records[i]) || by_name.count(name)) continue;
        if (gone.count(record_identity(records[i]))) {  // deleted elsewhere: the import deletes it here
            ++report.kept;
            report.lines.push_back(name + ": deleted elsewhere; the import deletes its record here");
            continue;
        }
        // New files are written before outdated ones are removed: a failure in between leaves an
        // old file too many, not a record without one, and the state file is left as it was.
        if (!write_file_atomically((fs::path(dir) / name).string(), event_file_text(records[i], uids[i], zone, stamp),
                                   error))
            return std::nullopt;
        ++report.written;
    }
    // files is still the listing from before the writes above, so the new files are not looked at
    // here.
    for (const vdir_file& f : *files) {
        // The export puts one event in a file, so a file with several is left alone.
        if (f.events.size() != 1) continue;
        // A file can be removed only if its UID is in our form, it gave at least one record and
        // none of those is still held here.
        std::optional<uint64_t> id = identity_of_uid(f.events[0].uid);
        std::vector<dated_record> held = f.records();
        if (!id || held.empty() ||
            std::any_of(held.begin(), held.end(), [&](const dated_record& r) { return holds(records, r); }))
            continue;
        // The UID carries the identity from when the file was written. If an appointment moves
        // here from 10:00 to 11:00, the first loop writes a file under the new UID, and the old
        // file, whose record still matches its own UID, is removed. A mismatch means that the file
        // was edited.
        if (held.size() == 1 && record_identity(held[0]) == *id) {  // as we wrote it: its record changed or went here
            if (pc::io().unlink(f.path.c_str()) != 0) {
                error = failure(f.path);
                return std::nullopt;
            }
            ++report.removed;
        } else {
            ++report.kept;
            report.lines.push_back(f.path + ": changed elsewhere and gone here; kept for the import");
        }
    }
    // The pending deletions go into the new state. Without them the next export would find a
    // record with no file and no trace of one, and would write the deleted file again.
    if (!write_state(dir, options, gone_state, error)) return std::nullopt;
    return report;
}

bool save_vdir_state(const std::string& dir, const convert_options& options, std::string& error) {
    // Carries nothing over: files that are gone are forgotten.
    return write_state(dir, options, {}, error);
}

std::optional<std::vector<source_event>> read_vdir(const std::string& dir, const std::vector<dated_record>& held,
                                                   const convert_options& options, std::string& error) {
    std::optional<std::vector<vdir_file>> files = vdir_files(dir, options, error);
    if (!files) return std::nullopt;
    std::map<uint64_t, dated_record> by_identity;
    // emplace keeps the first of several equal records, so an identity stands for one of them.
    for (const dated_record& r : held) by_identity.emplace(record_identity(r), r);
    std::vector<source_event> out;
    for (uint64_t id : identities(gone_files(read_state(dir), *files))) {
        auto it = by_identity.find(id);
        // The record was changed or deleted here in the meantime, so there is nothing left to
        // delete.
        if (it == by_identity.end()) continue;
        // A deletion is an event without UID or records that names the held record it replaces.
        source_event ev{dir, "", {}, it->second};
        const store::appt_record& r = it->second.record;
        ev.result.summary = cp437_to_utf8(r.is_reminder() ? r.place.data() : r.message.data());
        out.push_back(std::move(ev));
    }
    for (vdir_file& f : *files)
        for (calendar_event& e : f.events) {
            source_event ev{f.path, e.uid, std::move(e.result), std::nullopt};
            std::optional<uint64_t> id = identity_of_uid(ev.uid);
            // An event of ours counts as changed unless it gives exactly one record with the
            // identity in its UID; one that now gives no records is changed too.
            bool changed = id && !(ev.result.records.size() == 1 && record_identity(ev.result.records[0]) == *id);
            // An event moved elsewhere from 10:00 to 11:00 keeps its UID, which still leads to the
            // 10:00 record held here, and that is the one to replace. If that record is gone,
            // replaces stays empty.
            if (changed && by_identity.count(*id)) ev.replaces = by_identity[*id];
            out.push_back(std::move(ev));
        }
    return out;
}

}  // namespace ics
