// The data files as they may really lie on a disk: links, pipes, directories, other users' files,
// empty and truncated files.  Only a plain file of the user's is used, nothing else is written
// through, nothing hangs, and new files are private.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "pc/file_io.h"
#include "pc/headless.h"
#include "screen/help.h"
#include "store/database.h"
#include "store/settings.h"
#include "support/files.h"
#include "support/store_notices.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test::read_all;
using test::write_all;

// What one of the files does with what lies at its path: true when it used it.
struct file_use {
    // The tests compare this name to pick the case to skip and the messages to expect, so renaming
    // an entry means changing those comparisons too.
    const char* name;
    // The messages gather box titles and, after an exit, the printed output; the two settings
    // entries leave the list untouched.
    std::function<bool(const fs::path& path, std::vector<std::string>& messages)> use;
};

// The store and the help viewer show their refusals on a headless machine; the titles are kept.
bool on_machine(std::vector<std::string>& messages, const std::function<bool(screen::display&)>& work,
                int* status = nullptr) {
    pc::headless h;
    screen::display d(h.machine());
    // The title is cut from screen row 3, where the top edge of a box is expected. With '[' at
    // column 10 and ']' at 20 it takes the 9 characters from column 11, "Data Base". A row without
    // '[' is kept whole, so an unexpected screen shows up in the failed comparison.
    h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        std::string top = t.row_text(3);
        size_t a = top.find('['), b = top.find(']');
        messages.push_back(a == std::string::npos ? top : top.substr(a + 1, b - a - 1));
        t.key("Enter");
    });
    // Stays false when the work ends the program before it returns, so an exit counts as not used.
    bool used = false;
    pc::headless::run_result r = h.run([&](pc::machine&) { used = work(d); });
    // Zero stands both for an exit with status 0 and for no exit at all.
    if (status) *status = r.exit_status.value_or(0);
    if (r.exit_status) messages.push_back(h.standard_output());
    return used;
}

// Tests below reach into this table by position: 0 is the appointment file, 2 the settings writer,
// 3 the help file. A new entry belongs at the end, and it then joins the loops over the whole
// table.
const file_use file_uses[] = {
    {"kalend.idx",
     [](const fs::path& path, std::vector<std::string>& messages) {
         return on_machine(messages, [&](screen::display& d) {
             store::appointment_store s(path.string(), test::shown_on(d, KLHELP_IDX, 0x70));
             // open_store gives 0 on success; a refusal returns here, before a record is touched.
             if (s.open_store() != 0) return false;
             // Changing a record gives the close something to save. Year 126 counts from 1900, so
             // this is 1 June 2026 at 9:00.
             if (store::appt_record* r = s.get_record(6, 1, 126, 9, 0, 0)) r->length = 1;
             s.close_store();
             return true;
         });
     }},
    {"klconfig.fle read",
     [](const fs::path& path, std::vector<std::string>&) {
         store::settings_file s;
         return store::read_settings_file(path.string(), s);
     }},
    {"klconfig.fle written",
     [](const fs::path& path, std::vector<std::string>&) {
         return store::write_settings_file(path.string(), store::default_settings(0x07));
     }},
    {"klhelp.idx",
     [](const fs::path& path, std::vector<std::string>& messages) {
         int status = 0;
         // A help file that cannot be opened ends the program from inside open_help, so the
         // outcome is judged by the exit status; the true returned here is not looked at.
         auto open = [&](screen::display& d) {
             screen::open_help(d, path.c_str());
             return true;
         };
         on_machine(messages, open, &status);
         return status == 0;
     }},
};

// Each use meets each form but one, 4 x 4 - 1 = 15 cases, each in a fresh directory. An ordinary
// blocking open of a pipe with no writer waits for one, so a use that opened it that way would
// hang here.
TEST(data_files, a_link_a_pipe_or_a_directory_is_refused_at_once_and_nothing_is_written_through_it) {
    struct form {
        const char* what;
        std::function<void(const fs::path& path, const fs::path& target)> make;
    };
    // The link to a plain file must stay first, since the loop knows it by its address, &forms[0].
    const form forms[] = {
        {"a link to a file of the user's", [](const fs::path& p, const fs::path& t) { fs::create_symlink(t, p); }},
        {"a pipe", [](const fs::path& p, const fs::path&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a directory", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }},
        {"a dangling link", [](const fs::path& p, const fs::path& t) { fs::create_symlink(t.string() + ".none", p); }},
    };
    for (const file_use& u : file_uses) {
        for (const form& f : forms) {
            // Delivered data that is only read may be a link to a plain file (below).
            if (std::string(u.name) == "klhelp.idx" && &f == &forms[0]) continue;
            SCOPED_TRACE(std::string(u.name) + ", " + f.what);
            test::temp_dir t("files");
            fs::path target = t.path() / "precious.txt", path = t.path() / "the_file";
            const std::string precious = "the user's own letter, which no planner may overwrite\n";
            write_all(target, precious);
            f.make(path, target);
            std::vector<std::string> messages;
            EXPECT_FALSE(u.use(path, messages));
            EXPECT_EQ(read_all(target), precious);
            // Opening a dangling link with O_CREAT makes the file it names, so this name would
            // appear if a use had followed the link.
            EXPECT_FALSE(fs::exists(t.path() / "precious.txt.none"));
            // is_symlink looks at the link itself, so the dangling one passes too. The check fails
            // if a use removed what lay there or put a plain file in its place.
            EXPECT_TRUE(fs::is_symlink(path) || fs::is_fifo(path) || fs::is_directory(path));
            // The comparison is exact: the appointment file shows one box, the help file prints
            // one line and exits, and the settings file says nothing.
            std::vector<std::string> said;
            if (std::string(u.name) == "kalend.idx") said = {"Data Base"};
            if (std::string(u.name) == "klhelp.idx") said = {"Error: Can't open help file.\n"};
            EXPECT_EQ(messages, said);
        }
    }
}

// A hard link is a plain file that differs from others just by its link count, and a write in
// place through it would change the letter.
TEST(data_files, a_file_with_a_second_name_elsewhere_is_refused_and_left_as_it_was) {
    for (const file_use& u : file_uses) {
        if (std::string(u.name) == "klhelp.idx") continue;  // delivered data, only read
        SCOPED_TRACE(u.name);
        test::temp_dir t("files");
        fs::path elsewhere = t.path() / "letter.txt", path = t.path() / "the_file";
        const std::string letter = "a short letter the planner must not zero-fill\n";
        write_all(elsewhere, letter);
        fs::create_hard_link(elsewhere, path);
        std::vector<std::string> messages;
        EXPECT_FALSE(u.use(path, messages));
        EXPECT_EQ(read_all(elsewhere), letter);
        // Renaming a new file over the path would leave the letter intact but drop this count to
        // 1, so the contents alone would not show it.
        EXPECT_EQ(fs::hard_link_count(elsewhere), 2u);
        if (std::string(u.name) == "kalend.idx") {
            EXPECT_EQ(messages, std::vector<std::string>{"Data Base"});
        }
    }
    // The second name is refused even for O_RDONLY: the result is negative and the reason comes
    // back in why.
    pc::file_refusal why;  // screen.fle and every other file of the user's alike
    test::temp_dir t("files");
    write_all(t.path() / "screen.fle", std::string(4000, 'x'));
    fs::create_hard_link(t.path() / "screen.fle", t.path() / "other");
    EXPECT_LT(pc::open_data_file((t.path() / "screen.fle").string(), O_RDONLY, why), 0);
    EXPECT_EQ(why, pc::file_refusal::linked);
}

TEST(data_files, a_help_file_that_is_a_link_to_a_delivered_file_is_read) {
    test::temp_dir t("files");
    fs::path delivered = t.path() / "share" / "klhelp.idx", path = t.path() / "klhelp.idx";
    fs::create_directory(t.path() / "share");
    write_all(delivered, read_all(KLHELP_IDX));
    fs::create_symlink(delivered, path);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(delivered.c_str(), 0, 0), 0);  // as a package leaves it
    }
    std::vector<std::string> messages;
    EXPECT_TRUE(file_uses[3].use(path, messages));
    EXPECT_TRUE(messages.empty());
    if (geteuid() == 0) {  // a link to another user's file is not
        ASSERT_EQ(chown(delivered.c_str(), 65534, 65534), 0);
        // The chown changed the delivered file and not the link, so the refusal has to come from
        // the owner of the file the link leads to.
        EXPECT_FALSE(file_uses[3].use(path, messages));
    }
}

// Root can read and write the file whoever owns it, so the refusal must come from a check of the
// owner and not from the system's permissions.
TEST(data_files, a_file_another_user_owns_is_refused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    for (const file_use& u : file_uses) {
        SCOPED_TRACE(u.name);
        test::temp_dir t("files");
        fs::path path = t.path() / "the_file";
        // An empty kalend.idx is 7393 zero bytes, so the contents give the appointment store no
        // reason to refuse. The help file gets its real contents for the same reason.
        std::string bytes(7393, '\0');
        if (std::string(u.name) == "klhelp.idx") bytes = read_all(KLHELP_IDX);
        write_all(path, bytes);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        std::vector<std::string> messages;
        EXPECT_FALSE(u.use(path, messages));
        EXPECT_EQ(read_all(path), bytes);
        if (std::string(u.name) == "klhelp.idx") {  // the delivered help file may be root's, never another user's
            ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
            EXPECT_TRUE(u.use(path, messages));
        }
    }
}

TEST(data_files, new_files_are_private_and_a_replaced_file_keeps_its_mode) {
    test::temp_dir t("files");
    // Under mask 022 a file created with mode 0666 comes out as 0644, so the 0600 expected below
    // has to be asked for by the code. The mask belongs to the whole process; the checks before it
    // is put back are EXPECTs, which do not leave the test early.
    mode_t old_mask = umask(022);
    std::vector<std::string> messages;
    EXPECT_TRUE(file_uses[0].use(t.path() / "kalend.idx", messages));
    EXPECT_TRUE(file_uses[2].use(t.path() / "klconfig.fle", messages));
    umask(old_mask);
    auto mode = [&](const char* name) { return fs::status(t.path() / name).permissions(); };
    EXPECT_EQ(mode("kalend.idx"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode("klconfig.fle"), fs::perms::owner_read | fs::perms::owner_write);

    // Mode 0640 differs from the 0600 of a new file, so a second write that made the file anew
    // without carrying the mode over would show.
    fs::permissions(t.path() / "klconfig.fle", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::permissions(t.path() / "kalend.idx", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(file_uses[2].use(t.path() / "klconfig.fle", messages));
    EXPECT_TRUE(file_uses[0].use(t.path() / "kalend.idx", messages));
    EXPECT_EQ(mode("klconfig.fle"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(mode("kalend.idx"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), {}), 2);  // no temporary or journal left
}

TEST(data_files, what_a_writer_that_died_left_beside_the_settings_file_goes_at_the_next_write) {
    test::temp_dir t("files");
    fs::path path = t.path() / "klconfig.fle";
    // The name carries the writer's process number, then another number. 999999999 is above the
    // highest process number Linux gives, 4194304, so that writer cannot be running, while the
    // test's parent is.
    std::string dead = "klconfig.fle.999999999-3.new", live = "klconfig.fle." + std::to_string(getppid()) + "-0.new";
    // The last two share the prefix but not the whole pattern: one lacks ".new", the other has x
    // where a number belongs. Both must survive the cleanup.
    for (const std::string& name : {dead, live, std::string("klconfig.fle.notes"), std::string("klconfig.fle.1-x.new")})
        write_all(t.path() / name, "left here");
    ASSERT_TRUE(store::write_settings_file(path.string(), store::default_settings(0x07)));
    EXPECT_FALSE(fs::exists(t.path() / dead));  // its writer is gone
    EXPECT_TRUE(fs::exists(t.path() / live));   // a writer still running keeps its file
    EXPECT_TRUE(fs::exists(t.path() / "klconfig.fle.notes"));
    EXPECT_TRUE(fs::exists(t.path() / "klconfig.fle.1-x.new"));
}

TEST(data_files, an_empty_settings_file_is_damaged_not_a_file_of_zeros) {
    test::temp_dir t("files");
    write_all(t.path() / "klconfig.fle", "");
    store::settings_file s = store::default_settings(0x07);
    store::planner_settings p;
    EXPECT_FALSE(store::load_settings(t.path().string(), s, p));
    EXPECT_EQ(p.first_hour, -1);  // nothing applied
}

TEST(data_files, a_kalend_idx_too_short_for_its_directory_becomes_a_new_empty_one) {
    // An empty database is 7393 bytes, so 7392 is the largest size that is still too short.
    for (size_t size : {size_t{0}, size_t{50}, size_t{7392}}) {
        SCOPED_TRACE(size);
        test::temp_dir t("files");
        fs::path path = t.path() / "kalend.idx";
        // The filler is not zero, so the comparison with zeros below fails if any old byte
        // survives.
        write_all(path, std::string(size, '\x07'));
        std::vector<std::string> messages;
        on_machine(messages, [&](screen::display& d) {
            store::appointment_store s(path.string(), test::shown_on(d, KLHELP_IDX, 0x70));
            EXPECT_EQ(s.open_store(), 0);
            s.close_store();
            return true;
        });
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(read_all(path), std::string(7393, '\0'));
        EXPECT_TRUE(store::check_database(path.string()).empty());
    }
}

TEST(data_files, an_empty_or_garbled_help_file_is_said_to_be_damaged) {
    // These files can all be opened, so the trouble lies in their contents. The two zero bytes are
    // built by count because a string made from a literal starting with a zero would be empty.
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"one byte", "\x01"},
        {"no entries", std::string(2, '\0') + "text"},
        {"garbage", std::string(3000, '\xA5')},
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        test::temp_dir t("files");
        write_all(t.path() / "klhelp.idx", bytes);
        std::vector<std::string> messages;
        int status = 0;
        auto show = [&](screen::display& d) {
            return screen::help_box(d, "apptkey", 0, 3, 1, 0x70, (t.path() / "klhelp.idx").c_str()) == 0;
        };
        on_machine(messages, show, &status);
        // A file that cannot be opened ends the program, but a damaged one is answered with a box
        // and the program goes on.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(messages, std::vector<std::string>{"Help File"});
    }
}

}  // namespace
