// A vdir kept in step both ways: changes on either side go across, and nothing is lost when both changed.
#include <gtest/gtest.h>

#include <regex>

#include "ics_fixture.h"

namespace {

using ics_test::record;

const std::string klics = KLICS;

std::vector<std::string> messages(const std::string& dir) {
    std::vector<std::string> out;
    for (const ics::dated_record& d : ics_test::records_of(dir)) out.push_back(d.record.message.data());
    return out;
}

std::string file_holding(const std::string& vdir, const std::string& text) {
    for (const auto& e : std::filesystem::directory_iterator(vdir))
        if (ics_test::read_file(e.path()).find(text) != std::string::npos) return e.path();
    return "";
}

void edit(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ics_test::read_file(path);
    text.replace(text.find(from), from.size(), to);
    ics_test::write_file(path, text);
}

void remove_record(const std::string& dir, const std::string& message) {
    store::appointment_store s(dir + "/kalend.idx", store::notice_sink{});
    s.open_store();
    for (const ics::dated_record& d : ics::store_records(s))
        if (message == d.record.message.data())
            s.delete_record_at(d.date.month, d.date.day, d.date.year, d.record.hour, d.record.quarter,
                               d.record.is_reminder());
    s.close_store();
}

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
    edit(file_holding(vdir, "SUMMARY:Alpha moved"), "T090000", "T100000");
    EXPECT_NE(
        out("import --vdir " + vdir).find("imported 1 records (0 adapted), refused 0 events, 2 records already there"),
        std::string::npos);
    EXPECT_EQ(messages(dir.path()), (std::vector<std::string>{"Bravo", "Alpha moved", "Charlie"}));
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 0 files, removed 0, kept 0 changed elsewhere\n");

    // Gone here only: its file goes.
    remove_record(dir.path(), "Bravo");
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 0 files, removed 1, kept 0 changed elsewhere\n");
    EXPECT_EQ(file_holding(vdir, "SUMMARY:Bravo"), "");

    // Changed on both sides: both versions stay, on the server and here.
    std::string charlie = file_holding(vdir, "SUMMARY:Charlie");
    edit(charlie, "SUMMARY:Charlie", "SUMMARY:Charlie there");
    remove_record(dir.path(), "Charlie");
    ics_test::add_records(dir.path(), {{{3, 2, 127}, record(14, 0, 2, 0, "", "Charlie here")}});
    std::string e = out("export --vdir " + vdir);
    EXPECT_NE(e.find("changed elsewhere and gone here; kept for the import"), std::string::npos) << e;
    EXPECT_NE(e.find("wrote 1 files, removed 0, kept 1 changed elsewhere"), std::string::npos) << e;
    out("import --vdir " + vdir);
    EXPECT_EQ(messages(dir.path()), (std::vector<std::string>{"Alpha moved", "Charlie here", "Charlie there"}));
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 0 files, removed 0, kept 0 changed elsewhere\n");

    // Deleted elsewhere only: the export does not bring it back, the import deletes it here.
    std::filesystem::remove(file_holding(vdir, "SUMMARY:Alpha moved"));
    e = out("export --vdir " + vdir);
    EXPECT_NE(e.find("deleted elsewhere; the import deletes its record here"), std::string::npos) << e;
    EXPECT_NE(out("import --vdir " + vdir).find("\"Alpha moved\" deleted elsewhere, so deleted here"),
              std::string::npos);
    EXPECT_EQ(messages(dir.path()), (std::vector<std::string>{"Charlie here", "Charlie there"}));

    // A vdir emptied by mistake deletes nothing here, and gets every record back.
    for (const auto& f : std::filesystem::directory_iterator(vdir))
        if (f.path().extension() == ".ics") std::filesystem::remove(f.path());
    EXPECT_NE(out("import --vdir " + vdir).find("0 records already there\n"), std::string::npos);
    EXPECT_EQ(messages(dir.path()), (std::vector<std::string>{"Charlie here", "Charlie there"}));
    EXPECT_EQ(out("export --vdir " + vdir), "wrote 2 files, removed 0, kept 0 changed elsewhere\n");
}

}  // namespace
