// The settings file klconfig.fle: its layout byte for byte, what is read and kept, and how Kalend!
// applies it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "pc/file_io.h"
#include "screen/help_keys.h"
#include "store/settings.h"
#include "support/faulty_files.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using test::read_all;

// The whole 736-byte array is compared, so a stray non-zero byte in a reserved area fails as
// surely as a wrong setting.
TEST(settings, the_defaults_file_byte_for_byte) {
    std::array<uint8_t, 736> b = store::encode_settings(store::default_settings(0x07));
    std::array<uint8_t, 736> want{};
    for (int i = 0; i < 25; ++i) want[static_cast<size_t>(i)] = 0x07;
    // Settings are 16-bit words with the low byte first. A small default therefore shows in one
    // byte only: 6 is stored as 06 00, and byte 47 stays 0.
    want[46] = 6;
    want[48] = 1;
    want[50] = 10;
    // The 20 holiday entries of 20 bytes fill the file from 336 to its end: 336 + 20 * 20 = 736.
    // In entry 0 the blanks cover bytes 344 to 353, after the day numbers, and its last two bytes
    // stay 0.
    for (size_t e = 0; e < 20; ++e)
        for (size_t i = 8; i < 18; ++i) want[336 + 20 * e + i] = ' ';
    EXPECT_EQ(b, want);
}

TEST(settings, every_byte_read_is_written_back_as_it_was) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::array<uint8_t, 736> file{};
    for (uint8_t& byte : file) byte = static_cast<uint8_t>(random());
    store::settings_file s;
    store::decode_settings(file, s);
    EXPECT_EQ(store::encode_settings(s), file);  // reserved bytes, filler and entry tails included

    // Fields at their offsets, little endian, words signed.
    file[50] = 0xFB, file[51] = 0xFF;  // -5
    file[56] = 0x70, file[57] = 0x03;  // 880
    // The day number is four bytes, lowest first: 0x2C + 0x0A * 256 + 0x0B * 65536 = 723500, which
    // is 0x000B0A2C.
    file[336] = 0x2C, file[337] = 0x0A, file[338] = 0x0B, file[339] = 0x00;
    store::decode_settings(file, s);
    // The bytes FB FF make 0xFFFB, which would be 65531 if the word were read as unsigned.
    EXPECT_EQ(s.block.get(store::setting::travel_time), -5);
    EXPECT_EQ(s.block.get(store::setting::alarm_frequency), 880);
    EXPECT_EQ(s.holidays[0].start_day, 0x000B0A2C);
}

TEST(settings, owner_strings_are_stored_complemented_and_kept_within_their_fields) {
    store::settings_file s = store::default_settings(0x07);
    s.block.set_owner(store::owner_field::name, "Jane Doe");
    // Complementing works in place and undoes itself: a second call on the same field gives the
    // plain text back.
    s.block.complement_owner(store::owner_field::name);  // as setup writes it
    std::array<uint8_t, 736> b = store::encode_settings(s);
    // 'J' is 0x4A, so its stored byte is 0xB5.
    EXPECT_EQ(b[259], static_cast<uint8_t>(~'J'));
    // The eight characters end at byte 266. The terminator behind them stays 0 and isn't turned
    // into 0xFF, so the stored string still has a findable end.
    EXPECT_EQ(b[259 + 8], 0);

    store::settings_file read;
    store::decode_settings(b, read);
    read.block.complement_owner(store::owner_field::name);  // as Kalend! shows it
    EXPECT_EQ(read.block.owner(store::owner_field::name), "Jane Doe");

    // A damaged name with no terminator stops at its field's end: the reserved bytes behind it stay.
    std::array<uint8_t, 736> damaged = b;
    // The name field is the 41 bytes from 259 to 299, here filled without leaving room for a
    // terminator.
    for (size_t i = 259; i < 300; ++i) damaged[i] = 'x';
    // This marks the first byte behind the field. A complement that ran past the end would turn
    // 0x5A into 0xA5.
    damaged[300] = 0x5A;
    store::settings_file d;
    store::decode_settings(damaged, d);
    EXPECT_EQ(d.block.owner(store::owner_field::name), std::string(41, 'x'));
    d.block.complement_owner(store::owner_field::name);
    EXPECT_EQ(store::encode_settings(d)[300], 0x5A);
    d.block.set_owner(store::owner_field::state, "Texas");  // cut to its two characters
    EXPECT_EQ(d.block.owner(store::owner_field::state), "Te");
}

TEST(settings, each_editable_setting_names_a_help_text_of_the_configuration_program) {
    int editable = 0;
    for (const store::setting_def& d : store::setting_defs) {
        // An empty help key marks a setting the user can't edit; such entries are not checked.
        if (d.help_key.empty()) continue;
        ++editable;
        bool found = false;
        for (const screen::help_key_use& u : screen::config_help_keys) found = found || u.key == d.help_key;
        EXPECT_TRUE(found) << d.name << ": " << d.help_key;
        EXPECT_LE(d.min_value, d.max_value) << d.name;
    }
    // The count also keeps the loop honest: with every key empty, the checks above would pass
    // without having looked at anything.
    EXPECT_EQ(editable, 7);  // the seven miscellaneous options
}

TEST(settings, a_short_file_leaves_the_rest_as_it_was) {
    store::settings_file s = store::default_settings(0x07);
    s.holidays[3].start_day = 723180;
    std::array<uint8_t, 736> other{};
    other.fill(0x11);
    // 340 bytes are the 336 of the block and the first entry's start day. Its end day begins right
    // behind them and must keep its default of 0.
    store::decode_settings(std::span<const uint8_t>(other.data(), 340), s);  // the block and 4 bytes
    EXPECT_EQ(s.block.get(store::setting::start_hour), 0x1111);
    EXPECT_EQ(s.holidays[0].start_day, 0x11111111);
    EXPECT_EQ(s.holidays[0].end_day, 0);
    EXPECT_EQ(s.holidays[3].start_day, 723180);
    // An empty span is accepted and changes nothing.
    store::decode_settings(std::span<const uint8_t>(other.data(), 0), s);
    EXPECT_EQ(s.block.get(store::setting::start_hour), 0x1111);
}

TEST(settings, kalend_holds_values_out_of_range_to_the_range_its_screens_expect) {
    struct row {
        store::setting id;
        int in_file, taken;
    };
    // A value above its range is brought to the upper bound and one below it to the lower: a start
    // hour of 24 becomes 10 and -3 becomes 4. Values within the range, such as 7, pass unchanged.
    const row rows[] = {
        {store::setting::start_hour, 24, 10},
        {store::setting::start_hour, -3, 4},
        {store::setting::start_hour, 7, 7},
        {store::setting::travel_time, 600, 59},
        {store::setting::travel_time, -20, 0},
        {store::setting::reshow_time, 1000, 60},
        {store::setting::reshow_time, -1, 0},
        {store::setting::default_alarm, 7, 1},
        {store::setting::alarm_frequency, 0, 0},  // a silent alarm, as klconfig's default
        {store::setting::alarm_frequency, 20000, 20000},
    };
    test::temp_dir t("settings-range");
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(store::def_of(r.id).name) + " " + std::to_string(r.in_file));
        store::settings_file f = store::default_settings(0x07);
        f.block.set(r.id, r.in_file);
        ASSERT_TRUE(store::write_settings_file(t / "klconfig.fle", f));
        store::settings_file s;
        store::planner_settings p;
        // Loading both corrects the values in s and applies them to p, so the two are checked
        // against the same expected number.
        ASSERT_TRUE(store::load_settings(t.path().string(), s, p));
        EXPECT_EQ(s.block.get(r.id), r.taken);
        if (r.id == store::setting::start_hour) {
            EXPECT_EQ(p.first_hour, r.taken);
        }
        if (r.id == store::setting::travel_time) {
            EXPECT_EQ(p.travel_time, r.taken);
        }
        store::settings_file as_stored;
        // This plain read does no correcting. It shows that the load above changed its copy in
        // memory and left the file alone.
        ASSERT_TRUE(store::read_settings_file(t / "klconfig.fle", as_stored));
        EXPECT_EQ(as_stored.block.get(r.id), r.in_file);  // the file is klconfig's to change
    }
}

TEST(settings, kalend_applies_each_read_in_its_order) {
    store::settings_file s = store::default_settings(0x07);
    s.block.set(store::setting::start_hour, 8);
    s.block.set(store::setting::default_alarm, 1);
    s.block.set(store::setting::alarm_frequency, 880);
    store::planner_settings p;
    store::apply_settings(s, p);
    EXPECT_EQ(p.first_hour, 8);
    // Applying raises this flag when the start hour differs from the one in use. It isn't lowered
    // by a later apply, which is why the test clears it by hand below.
    EXPECT_TRUE(p.layout_changed);
    EXPECT_EQ(p.alarm_switch, 1);
    EXPECT_EQ(p.alarm_frequency, 880);

    p.layout_changed = false;  // the time map has been laid out
    p.alarm_switch = 0;        // F3 in the planner
    s.block.set(store::setting::default_alarm, 1);
    store::apply_settings(s, p);
    EXPECT_FALSE(p.layout_changed);  // the same start hour: nothing to lay out again
    EXPECT_EQ(p.alarm_switch, 0);    // only the first read sets it
    s.block.set(store::setting::start_hour, 10);
    store::apply_settings(s, p);
    EXPECT_TRUE(p.layout_changed);
    EXPECT_EQ(p.first_hour, 10);
}

TEST(settings, files_are_read_whole_and_a_failed_write_keeps_the_old_file) {
    test::temp_dir tmp("settings");
    std::string dir = tmp.path().string();
    std::string path = tmp / "klconfig.fle";
    store::settings_file s = store::default_settings(0x07);
    store::planner_settings p;
    // With no file in the directory yet, loading reports failure.
    EXPECT_FALSE(store::load_settings(dir, s, p));
    ASSERT_TRUE(store::write_settings_file(path, s));
    EXPECT_EQ(read_all(path).size(), 736u);
    EXPECT_TRUE(store::load_settings(dir, s, p));
    EXPECT_EQ(p.first_hour, 6);

    std::string before = read_all(path);
    // The new hour makes the contents differ from the file, so a write that got through would show
    // in the comparison below.
    s.block.set(store::setting::start_hour, 9);
    {
        // The fault starts at the first write call and lasts until the end of this block, so the
        // reads that follow run on a working disk.
        test::faulty_files full(test::fault::fail_from_then_on, 1, ENOSPC, test::calls::write);  // a full disk
        EXPECT_FALSE(store::write_settings_file(path, s));
    }
    EXPECT_EQ(read_all(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // nothing left behind

    // The new file keeps the old one's permissions.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(store::write_settings_file(path, s));
    struct stat st {};
    stat(path.c_str(), &st);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
