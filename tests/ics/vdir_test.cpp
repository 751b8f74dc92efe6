// A vdir kept in step both ways: changes on either side go across, and nothing is lost when both changed.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "ics/files.h"
#include "ics_fixture.h"
#include "store/calendar.h"
#include "support/faulty_files.h"

namespace {

using ics_test::record;

const std::string klics = KLICS;

// The messages in the order records_of gives them; the comparisons below check that order as well
// as the texts.
std::vector<std::string> messages(const std::string& dir) {
    std::vector<std::string> out;
    for (const ics::dated_record& d : ics_test::records_of(dir)) out.push_back(d.record.message.data());
    return out;
}

// Returns the first match, and directory order is unspecified, so the text should occur in one
// file alone. "SUMMARY:Alpha" also matches "SUMMARY:Alpha moved".
std::string file_holding(const std::string& vdir, const std::string& text) {
    for (const auto& e : std::filesystem::directory_iterator(vdir))
        if (ics_test::read_file(e.path()).find(text) != std::string::npos) return e.path();
    // Empty means no file holds the text, which the test uses to check that an event's file is
    // gone.
    return "";
}

// Changes the first occurrence. If the text is not there, find gives npos and replace throws, so a
// step that would edit nothing fails the test.
void edit(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ics_test::read_file(path);
    text.replace(text.find(from), from.size(), to);
    ics_test::write_file(path, text);
}

// Works on the store directly, as a deletion made outside klics. The record is found by its
// message but deleted by date, hour, quarter and kind.
void remove_record(const std::string& dir, const std::string& message) {
    store::appointment_store s(dir + "/kalend.idx", store::notice_sink{});
    s.open_store();
    for (const ics::dated_record& d : ics::store_records(s))
        if (message == d.record.message.data())
            s.delete_record_at(d.date.month, d.date.day, d.date.year, d.record.hour, d.record.quarter,
                               d.record.is_reminder());
    // Closed before returning, because the next step starts klics as a process of its own on the
    // same file.
    s.close_store();
}

// One story told in steps: each starts from the records and files the step before left, so steps
// cannot be moved or dropped alone. An export that writes, removes and keeps nothing shows that
// both sides agree again.
TEST(ics_vdir, changes_go_both_ways_and_nothing_is_lost) {
    test::temp_dir dir("ics-vdir");
    std::string vdir = dir / "vdir";
    std::filesystem::create_directory(vdir);
    std::string at = "TZ=Europe/Berlin " + klics + " -d " + dir.path().string() + " ";
    auto out = [&](const std::string& args) { return ics_test::run(at + args).out; };
    ics_test::add_records(dir.path(), {{{3, 1, 127}, record(9, 0, 2, 0, "", "Alpha")},
                                       {{3, 1, 127}, record(11, 0, 2, 0, "", "Bravo")},
                                       {{3, 2, 127}, record(9, 0, 2, 0, "", "Charlie")}});
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 3 files, removed 0, kept 0 changed elsewhere\n");

    // Changed elsewhere only: the import takes the change in place of the record.
    edit(file_holding(vdir, "SUMMARY:Alpha"), "SUMMARY:Alpha", "SUMMARY:Alpha moved");
    // The file is looked up by its new summary, and its 9:00 becomes 10:00, so both the text and
    // the time differ from the record here.
    edit(file_holding(vdir, "SUMMARY:Alpha moved"), "T090000", "T100000");
    EXPECT_NE(
        out("import --vdir " + vdir).find("imported 1 record (0 adapted), refused 0 events, 2 records already there"),
        std::string::npos);
    EXPECT_EQ(messages(dir.path()), (std::vector<std::string>{"Bravo", "Alpha moved", "Charlie"}));
    // The changed file has become the known state, so the export neither writes the old Alpha back
    // nor counts the file as changed elsewhere.
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 0 files, removed 0, kept 0 changed elsewhere\n");

    // Gone here only: its file goes.
    remove_record(dir.path(), "Bravo");
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 0 files, removed 1, kept 0 changed elsewhere\n");
    EXPECT_EQ(file_holding(vdir, "SUMMARY:Bravo"), "");

    // Changed on both sides: both versions stay, on the server and here.
    std::string charlie = file_holding(vdir, "SUMMARY:Charlie");
    // The file changes on one side, while here the 9:00 record goes and another takes its place at
    // 14:00. To the export that is one record gone, whose file was changed, and one new record.
    edit(charlie, "SUMMARY:Charlie", "SUMMARY:Charlie there");
    remove_record(dir.path(), "Charlie");
    ics_test::add_records(dir.path(), {{{3, 2, 127}, record(14, 0, 2, 0, "", "Charlie here")}});
    std::string e = out("export --vdir " + vdir);
    EXPECT_NE(e.find("changed elsewhere and gone here; kept for the import"), std::string::npos) << e;
    // The file written is for "Charlie here"; the one kept is the edited "Charlie there", which
    // the import then brings in as a second record.
    EXPECT_NE(e.find("wrote 1 files, removed 0, kept 1 changed elsewhere"), std::string::npos) << e;
    out("import --vdir " + vdir);
    EXPECT_EQ(messages(dir.path()), (std::vector<std::string>{"Alpha moved", "Charlie here", "Charlie there"}));
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 0 files, removed 0, kept 0 changed elsewhere\n");

    // Deleted elsewhere only: the export does not bring it back, the import deletes it here.
    std::filesystem::remove(file_holding(vdir, "SUMMARY:Alpha moved"));
    // With its file missing but its record unchanged, the event was deleted on the other side.
    // Writing the file again would undo that, so the export leaves it to the import.
    e = out("export --vdir " + vdir);
    EXPECT_NE(e.find("deleted elsewhere; the import deletes its record here"), std::string::npos) << e;
    EXPECT_NE(out("import --vdir " + vdir).find("\"Alpha moved\" deleted elsewhere, so deleted here"),
              std::string::npos);
    EXPECT_EQ(messages(dir.path()), (std::vector<std::string>{"Charlie here", "Charlie there"}));

    // A vdir emptied by mistake deletes nothing here, and gets every record back.
    for (const auto& f : std::filesystem::directory_iterator(vdir))
        if (f.path().extension() == ".ics") std::filesystem::remove(f.path());
    // Unlike the single missing file above, a vdir with no events left is not taken as a wish to
    // delete: both records stay, and the next export writes their 2 files again.
    EXPECT_NE(out("import --vdir " + vdir).find("0 records already there\n"), std::string::npos);
    EXPECT_EQ(messages(dir.path()), (std::vector<std::string>{"Charlie here", "Charlie there"}));
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 2 files, removed 0, kept 0 changed elsewhere\n");
}

// Every call the export makes through the file seam, failed in turn: the export says so, each file in
// the vdir is whole (the old one or the new one), nothing is left beside them, and the next export
// finishes the job.
TEST(ics_vdir, a_failing_call_anywhere_in_an_export_is_told_and_leaves_whole_files) {
    // Records, zone and options are the same for all exports here, so the finished files can be
    // compared byte for byte.
    const std::vector<ics::dated_record> records = {{{3, 1, 127}, record(9, 0, 2, 0, "", "Alpha")},
                                                    {{3, 2, 127}, record(11, 0, 2, 0, "", "Bravo")}};
    ics::local_zone utc{"UTC", icaltimezone_get_utc_timezone(), true};
    ics::convert_options options;
    // The window is the whole of 2027 (years count from 1900), so both records of March fall
    // inside it.
    options.window = {store::date_to_day_number(1, 1, 127), store::date_to_day_number(12, 31, 127)};
    auto files_in = [](const std::string& vdir) {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(vdir))
            out[e.path().filename().string()] = ics_test::read_file(e.path());
        return out;
    };
    auto export_to = [&](const std::string& vdir, std::string& error) {
        return ics::export_vdir(vdir, records, utc, 0, options, error).has_value();
    };
    test::temp_dir clean("ics-vdir-clean");
    std::string error;
    int calls = 0;
    {
        // Without a fault set it just counts the calls of a good export. The count sets the range
        // of the loop below, so a call added to the export later is covered without a change here.
        test::faulty_files counting;
        ASSERT_TRUE(export_to(clean.path(), error)) << error;
        calls = counting.calls();
    }
    const std::map<std::string, std::string> done = files_in(clean.path());
    ASSERT_EQ(done.size(), 3u);  // two events and the state
    // Numbered from 1: round n fails the nth call, once, with EIO, in a fresh directory, so no
    // round depends on another.
    for (int n = 1; n <= calls; ++n) {
        test::temp_dir dir("ics-vdir-fault");
        bool ok;
        {
            test::faulty_files faults(test::fault::fail_once, n, EIO);
            // The string is shared by all rounds; a message left from an earlier one would make
            // the check below pass wrongly.
            error.clear();
            ok = export_to(dir.path(), error);
        }
        // An export may get past a failed call and succeed, but one that fails must say why.
        EXPECT_TRUE(ok || !error.empty()) << "call " << n;
        // The directory began empty, so a file may be missing at this point, but one that is there
        // must have a name and content from the good export. A leftover temporary file fails the
        // name check.
        for (const auto& [name, text] : files_in(dir.path())) {
            ASSERT_TRUE(done.count(name)) << "call " << n << " left " << name;
            EXPECT_EQ(text, done.at(name)) << "call " << n << ": " << name << " is not whole";
        }
        // Run again on the same directory with the fault gone: whatever the broken export left,
        // this one must end with the same three files as the good export.
        ASSERT_TRUE(export_to(dir.path(), error)) << "call " << n << ": " << error;
        EXPECT_EQ(files_in(dir.path()), done) << "call " << n;
    }
}

}  // namespace
