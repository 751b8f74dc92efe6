// Saves of kalend.idx when the machine or the disk fails: every call of a save is made to crash, or
// to fail with a full disk or a write error, and the file is then the old state or the new one,
// exactly, and sound; a failed save is told with its date and reason and kept for the next try.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "pc/headless.h"
#include "screen/help.h"
#include "store/database.h"
#include "store/journal.h"
#include "store/settings.h"
#include "support/faulty_files.h"
#include "support/files.h"
#include "support/read_only_files.h"
#include "support/store_notices.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test::read_all;
using test::write_all;

// A store on a headless machine with the help file already read, so that a fault of the data disk
// is seen by the store alone; the boxes it shows are kept as their text and answered.
struct bench {
    test::temp_dir dir{"save"};
    pc::headless h;
    screen::display d{h.machine()};
    std::vector<std::string> boxes;

    bench() {
        h.on_wait([this](pc::headless& t, const pc::wait_info&) {
            std::string text;
            for (int r = 3; r < 12; ++r) text += t.row_text(r) + "\n";
            boxes.push_back(text);
            t.key("Enter");
        });
        h.run([&](pc::machine&) { screen::open_help(d, KLHELP_IDX); });
    }
    fs::path file() const { return dir.path() / "kalend.idx"; }
    std::unique_ptr<store::appointment_store> make_store() {
        return std::make_unique<store::appointment_store>(file().string(), test::shown_on(d, KLHELP_IDX, 0x70));
    }
    void on_machine(const std::function<void()>& work) {
        h.run([&](pc::machine&) { work(); });
    }
    // Every date with its records as stored, read by a fresh store (which rolls back a save cut short).
    std::string state() {
        std::string out;
        on_machine([&] {
            auto s = make_store();
            if (s->open_store() != 0) {
                out = "cannot open";
                return;
            }
            for (int i = 0; i < store::entry_count; ++i) {
                const store::day_entry e = s->entry(i);
                if (e.month < 1 || e.month > 12 || e.count == 0) continue;
                out += std::to_string(e.month) + "/" + std::to_string(e.day) + "/" + std::to_string(e.year) + ":";
                store::day_slot* day = s->load_day(e.month, e.day, e.year);
                for (store::appt_record* r = day ? day->first : nullptr; r; r = r->next) {
                    uint8_t b[store::record_size];
                    store::encode_record(*r, b);
                    out += " " + std::string(reinterpret_cast<const char*>(b), store::record_size);
                }
                out += "\n";
            }
            s->close_store();
        });
        return out;
    }
    // The same, read from the file's bytes while another store holds it.
    std::string state_of_file() const {
        std::string bytes = read_all(file()), out;
        for (int i = 0; i < store::entry_count && bytes.size() >= store::blocks_offset; ++i) {
            const store::day_entry e =
                store::decode_entry(reinterpret_cast<const uint8_t*>(bytes.data()) + 93 + 20 * static_cast<size_t>(i));
            if (e.month < 1 || e.month > 12 || e.count == 0) continue;
            out += std::to_string(e.month) + "/" + std::to_string(e.day) + "/" + std::to_string(e.year) + ":";
            for (int k = 0; k < e.count; ++k) {
                size_t at =
                    static_cast<size_t>(e.block_pos[static_cast<size_t>(k / 5)]) + 91 * static_cast<size_t>(k % 5);
                std::string rec = bytes.substr(at, store::record_size);
                rec[89] = rec[90] = 0;
                out += " " + rec;
            }
            out += "\n";
        }
        return out;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

store::appt_record* put(store::appointment_store& s, int month, int day, int hour, const char* message) {
    store::appt_record* r = s.get_record(month, day, 126, hour, 0, 0);
    if (!r) return r;
    r->hour = static_cast<uint8_t>(hour), r->length = 2, r->marks = store::mark_alarm;
    std::strncpy(r->message.data(), message, 40);
    return r;
}

// The kinds of save, each a session of changes on the same starting file: 3 June with two
// appointments, 4 June with one.
struct save_kind {
    const char* name;
    std::function<void(store::appointment_store&)> changes;
};
// clang-format off
const save_kind save_kinds[] = {
    {"new record", [](store::appointment_store& s) { put(s, 6, 3, 14, "Added to the day"); }},
    {"edit", [](store::appointment_store& s) { std::strcpy(s.get_record(6, 3, 126, 9, 0, 0)->message.data(), "Edited"); }},
    {"delete", [](store::appointment_store& s) { s.delete_record_at(6, 3, 126, 9, 0, 0); }},
    {"new day", [](store::appointment_store& s) { put(s, 6, 5, 10, "A day of its own"); }},
    {"released day", [](store::appointment_store& s) { s.delete_record_at(6, 4, 126, 11, 0, 0); }},
    {"purge", [](store::appointment_store& s) {  // every record of both days goes in one save
         s.delete_record_at(6, 3, 126, 9, 0, 0), s.delete_record_at(6, 3, 126, 10, 0, 0);
         s.delete_record_at(6, 4, 126, 11, 0, 0);
     }},
    {"second block", [](store::appointment_store& s) {
         for (int h = 12; h < 18; ++h) put(s, 6, 3, h, "Busy afternoon");
     }},
    {"move", [](store::appointment_store& s) {  // its source day leaves the cache before the target comes
         s.delete_record_at(6, 3, 126, 9, 0, 0);
         for (int d = 1; d <= 25; ++d) s.load_day(7, d, 126);
         put(s, 6, 30, 9, "Dentist");
     }},
    {"purge of a season", [](store::appointment_store& s) {
         for (int d = 0; d < 92; ++d) s.empty_day(5 + d / 31, 1 + d % 31, 126);  // to 31 July, and 31 June passes
     }},
};
// clang-format on

// Makes the starting file and gives the old and new states and the count of calls the save makes.
struct sweep_plan {
    std::string start_bytes, old_state, new_state;
    int calls = 0;
};
sweep_plan plan_for(bench& b, const save_kind& kind) {
    sweep_plan p;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        put(*s, 6, 3, 9, "Dentist"), put(*s, 6, 3, 10, "Bank"), put(*s, 6, 4, 11, "Lunch");
        s->close_store();
    });
    p.start_bytes = read_all(b.file());
    p.old_state = b.state();
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        kind.changes(*s);
        test::faulty_files counting;
        EXPECT_TRUE(s->close_store(store::appointment_store::closing::final));
        p.calls = counting.calls();
    });
    p.new_state = b.state();
    EXPECT_NE(p.new_state, p.old_state);
    write_all(b.file(), p.start_bytes);
    return p;
}

// One run of the session with the save failing or crashing at call n.
bool save_with_fault(bench& b, const save_kind& kind, test::fault f, int n, int error) {
    bool saved = false;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        kind.changes(*s);
        test::faulty_files faults(f, n, error);
        saved = s->close_store(f == test::fault::crash ? store::appointment_store::closing::quiet
                                                       : store::appointment_store::closing::final);
        s.reset();  // a crash drops the process image: nothing more reaches the file
    });
    return saved;
}

// A journal as a copy of an older release wrote it: "KLJ1", the old size, the regions, a checksum.
std::vector<uint8_t> old_form_journal(const store::journal_image& j) {
    std::vector<uint8_t> out{'K', 'L', 'J', '1'};
    auto put32 = [&out](size_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(j.old_size);
    put32(j.old.size());
    for (const store::file_region& r : j.old) {
        put32(r.offset);
        put32(r.bytes.size());
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    put32(store::journal_checksum(out));
    return out;
}

TEST(saves, only_a_whole_journal_is_rolled_back) {
    store::journal_image j{7393 + 455,
                           {{93, std::vector<uint8_t>(20, 7)}, {1, std::vector<uint8_t>(92, 0x80)}, {8000, {}}},
                           store::journal_image::owner{0x801, 123456789012, 7393 + 2 * 455, 0xC0FFEE}};
    std::vector<uint8_t> bytes = store::encode_journal(j);
    std::optional<store::journal_image> back = store::decode_journal(bytes, store::largest_file);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->belongs_to);
    EXPECT_EQ(back->belongs_to->device, 0x801u);
    EXPECT_EQ(back->belongs_to->inode, 123456789012u);
    EXPECT_EQ(back->belongs_to->new_size, 7393u + 2 * 455);
    EXPECT_EQ(back->belongs_to->header_sum, 0xC0FFEEu);
    std::optional<store::journal_image> old_form = store::decode_journal(old_form_journal(j), store::largest_file);
    ASSERT_TRUE(old_form);  // an older copy's journal is read, and names no file
    EXPECT_FALSE(old_form->belongs_to);
    EXPECT_EQ(old_form->old.size(), 3u);
    EXPECT_EQ(back->old_size, j.old_size);
    ASSERT_EQ(back->old.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(back->old[i].offset == j.old[i].offset && back->old[i].bytes == j.old[i].bytes);
    for (size_t cut = 0; cut < bytes.size(); ++cut)  // cut short anywhere: never reached the file
        EXPECT_FALSE(store::decode_journal(std::span(bytes).first(cut), store::largest_file)) << cut;
    for (size_t at = 0; at < bytes.size(); ++at) {  // any byte changed: not whole
        std::vector<uint8_t> damaged = bytes;
        damaged[at] ^= 0x10;
        EXPECT_FALSE(store::decode_journal(damaged, store::largest_file)) << at;
    }
    EXPECT_FALSE(store::decode_journal(bytes, 7393));  // names a place past the largest file
}

TEST(saves, a_crash_at_any_call_of_a_save_leaves_the_old_or_the_new_state_and_a_sound_file) {
    for (const save_kind& kind : save_kinds) {
        SCOPED_TRACE(kind.name);
        bench b;
        sweep_plan p = plan_for(b, kind);
        ASSERT_GT(p.calls, 5);
        int old_states = 0, new_states = 0;
        for (int n = 1; n <= p.calls; ++n) {
            SCOPED_TRACE("crash at call " + std::to_string(n) + " of " + std::to_string(p.calls));
            write_all(b.file(), p.start_bytes);
            save_with_fault(b, kind, test::fault::crash, n, EIO);
            std::string after = b.state();  // the next start
            EXPECT_TRUE(after == p.old_state || after == p.new_state);
            old_states += after == p.old_state, new_states += after == p.new_state;
            EXPECT_EQ(store::check_database(b.file().string()), std::vector<std::string>{});
            EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});
        }
        EXPECT_GT(old_states, 0);
        EXPECT_GT(new_states, 0);
        std::printf("[ sweep    ] %-17s %2d crash points: %2d old, %2d new\n", kind.name, p.calls, old_states,
                    new_states);
    }
}

// What the user may do between a crash and the next start: put a backup of kalend.idx in its place
// (copied over it, or moved in as a new file), or leave a journal of an older copy of the program.  A
// journal is put back only onto the file it was taken from; any other journal is set aside and said.
TEST(saves, a_backup_restored_while_a_journal_is_left_is_used_as_it_is_and_the_journal_set_aside) {
    struct restore {
        const char* name;
        bool backup, moved_in, old_form;
    };
    const restore restores[] = {
        {"backup copied over", true, false, false},
        {"backup moved in", true, true, false},
        {"journal of an older copy", false, false, true},
        {"backup copied over, journal of an older copy", true, false, true},
    };
    for (const save_kind& kind : save_kinds) {
        SCOPED_TRACE(kind.name);
        bench b;
        sweep_plan p = plan_for(b, kind);
        std::string backup, backup_state;
        b.on_machine([&] {  // an older file of the user's: one day of its own
            fs::remove(b.file());
            auto s = b.make_store();
            ASSERT_EQ(s->open_store(), 0);
            put(*s, 6, 20, 8, "Kept in the backup");
            s->close_store();
        });
        backup = read_all(b.file()), backup_state = b.state();
        int journals_left = 0;
        for (int n = 1; n <= p.calls; ++n) {
            SCOPED_TRACE("crash at call " + std::to_string(n));
            write_all(b.file(), p.start_bytes);
            save_with_fault(b, kind, test::fault::crash, n, EIO);
            fs::path journal = b.dir.path() / "kalend.idx.jnl";
            const std::string crashed = read_all(b.file()),
                              left_by_crash = fs::exists(journal) ? read_all(journal) : "";
            std::optional<store::journal_image> whole = store::decode_journal(
                std::span(reinterpret_cast<const uint8_t*>(left_by_crash.data()), left_by_crash.size()),
                store::largest_file);
            journals_left += whole.has_value();
            for (const restore& r : restores) {
                SCOPED_TRACE(r.name);
                write_all(b.file(), crashed);
                std::string left = left_by_crash;
                if (whole && r.old_form) {
                    std::vector<uint8_t> older = old_form_journal(*whole);
                    left.assign(older.begin(), older.end());
                }
                if (!left.empty()) write_all(journal, left);
                if (r.backup && r.moved_in) {
                    write_all(b.dir.path() / "restored", backup);
                    fs::rename(b.dir.path() / "restored", b.file());
                } else if (r.backup) {
                    write_all(b.file(), backup);
                }
                b.boxes.clear();
                std::string after = b.state();  // the next start
                EXPECT_EQ(store::check_database(b.file().string()), std::vector<std::string>{});
                if (!r.backup) {  // the older copy's journal goes back as it always did
                    EXPECT_TRUE(after == p.old_state || after == p.new_state);
                    EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});
                    EXPECT_TRUE(b.boxes.empty());
                    continue;
                }
                EXPECT_EQ(after, backup_state);  // nothing of the journal reached the backup
                if (whole) {
                    EXPECT_EQ(b.files(), (std::vector<std::string>{"kalend.idx", "kalend.idx.jnl.aside"}));
                    ASSERT_EQ(b.boxes.size(), 1u);
                    EXPECT_NE(b.boxes[0].find("[Journal Set Aside]"), std::string::npos) << b.boxes[0];
                    EXPECT_NE(b.boxes[0].find("kalend.idx.jnl.aside;"), std::string::npos) << b.boxes[0];
                    EXPECT_EQ(read_all(b.dir.path() / "kalend.idx.jnl.aside"), left);  // kept as it was
                    fs::remove(b.dir.path() / "kalend.idx.jnl.aside");
                } else {
                    EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});
                    EXPECT_TRUE(b.boxes.empty());
                }
            }
        }
        EXPECT_GT(journals_left, 0);
        std::printf("[ sweep    ] %-17s %2d crash points, %2d with a whole journal, each restored four ways\n",
                    kind.name, p.calls, journals_left);
    }
}

// A journal's name taken by something that is no journal of ours, which cannot be removed (another
// user's file in a shared directory): its own message names it and what to do, at the open and at a
// save, instead of blaming kalend.idx or failing every save with "file exists".
TEST(saves, a_journal_in_the_way_is_named_with_what_to_do_and_one_of_the_users_own_is_set_aside) {
    bench b;
    fs::path journal = b.dir.path() / "kalend.idx.jnl";
    struct stuck_journal {  // the journal's name cannot be removed; every other name can
        stuck_journal() {
            pc::io().unlink = [](const char* path) {
                if (std::string_view(path).ends_with(".jnl")) return errno = EPERM, -1;
                return pc::system_io().unlink(path);
            };
        }
        ~stuck_journal() { pc::reset_io(); }
    };
    auto in_the_way = [](const std::string& box) {
        return box.find("[Journal]") != std::string::npos &&
               box.find("kalend.idx.jnl is in the way") != std::string::npos &&
               box.find("no plain file that cannot be removed (access is denied).") != std::string::npos;
    };
    b.on_machine([&] {
        {
            auto s = b.make_store();
            ASSERT_EQ(s->open_store(), 0);
            put(*s, 6, 1, 9, "Stored before");
            ASSERT_TRUE(s->close_store());
        }
        ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
        {
            stuck_journal stuck;
            auto s = b.make_store();
            EXPECT_NE(s->open_store(), 0);  // at the open
        }
        ASSERT_EQ(b.boxes.size(), 1u);
        EXPECT_TRUE(in_the_way(b.boxes[0])) << b.boxes[0];
        fs::remove(journal);
        b.boxes.clear();

        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);  // planted while the planner is up
        put(*s, 6, 2, 9, "Typed meanwhile");
        {
            stuck_journal stuck;
            EXPECT_FALSE(s->commit_action());
        }
        ASSERT_EQ(b.boxes.size(), 1u);
        EXPECT_TRUE(in_the_way(b.boxes[0])) << b.boxes[0];
        EXPECT_TRUE(s->has_unsaved_changes());
        EXPECT_TRUE(s->commit_action());  // once it can go, the save goes on
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_TRUE(s->close_store());
    });
    EXPECT_NE(b.state().find("Typed meanwhile"), std::string::npos);

    write_all(journal, std::string(store::largest_journal(store::largest_file) + 1, 'j'));  // no journal of ours
    b.boxes.clear();
    EXPECT_NE(b.state().find("Typed meanwhile"), std::string::npos);
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_NE(b.boxes[0].find("[Journal Set Aside]"), std::string::npos) << b.boxes[0];
    EXPECT_EQ(b.files(), (std::vector<std::string>{"kalend.idx", "kalend.idx.jnl.aside"}));
}

TEST(saves, a_real_process_killed_at_any_call_of_a_save_leaves_the_old_or_the_new_state) {
    for (const save_kind& kind : save_kinds) {
        SCOPED_TRACE(kind.name);
        bench b;
        sweep_plan p = plan_for(b, kind);
        for (int n = 1; n <= p.calls; ++n) {
            SCOPED_TRACE("killed at call " + std::to_string(n));
            write_all(b.file(), p.start_bytes);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {  // the session in a process of its own, which dies at call n
                store::appointment_store s(b.file().string(), store::notice_sink{});
                if (s.open_store() != 0) _exit(2);
                kind.changes(s);
                test::faulty_files killer(test::fault::kill, n);
                s.close_store(store::appointment_store::closing::quiet);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            std::string after = b.state();
            EXPECT_TRUE(after == p.old_state || after == p.new_state);
            EXPECT_EQ(store::check_database(b.file().string()), std::vector<std::string>{});
            EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});
        }
    }
}

// A session of actions, each committed when it ends, in a process killed at each file call in turn: the
// next start finds exactly the actions finished before, the last one whole or not at all.
TEST(saves, a_session_killed_at_any_call_keeps_every_action_finished_before_it) {
    const std::function<void(store::appointment_store&)> actions[] = {
        [](store::appointment_store& s) { put(s, 6, 3, 9, "Dentist"), put(s, 6, 4, 11, "Lunch"); },
        save_kinds[7].changes,  // the move across the cache
        [](store::appointment_store& s) { std::strcpy(s.get_record(6, 30, 126, 9, 0, 0)->message.data(), "Dr. Who"); },
        save_kinds[8].changes,  // the purge
    };
    bench b;
    std::vector<std::string> states{b.state()};
    int calls = 0;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        test::faulty_files counting;
        for (const auto& action : actions) {
            action(*s);
            ASSERT_TRUE(s->commit_action());
            states.push_back(b.state_of_file());
        }
        calls = counting.calls();
        s->close_store();
    });
    for (size_t i = 1; i < states.size(); ++i) ASSERT_NE(states[i], states[i - 1]) << i;
    fs::remove(b.file());
    size_t reached = 0;
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + std::to_string(calls));
        fs::remove(b.file());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            store::appointment_store s(b.file().string(), store::notice_sink{});
            test::faulty_files killer(test::fault::kill, n);
            if (s.open_store() != 0) _exit(2);
            for (const auto& action : actions) {
                action(s);
                s.commit_action();
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        std::string after = b.state();
        auto at = std::find(states.begin(), states.end(), after);
        ASSERT_NE(at, states.end()) << after;
        size_t index = static_cast<size_t>(at - states.begin());
        EXPECT_GE(index, reached);  // a later death never finds less
        reached = std::max(reached, index);
        EXPECT_EQ(store::check_database(b.file().string()), std::vector<std::string>{});
        EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});
    }
    EXPECT_EQ(reached, states.size() - 2);  // the last action's save was under way at the last call
}

TEST(saves, a_file_that_can_be_read_but_not_written_is_opened_read_only_shown_whole_and_never_written) {
    struct row {
        test::read_only_kind kind;
        const char* reason;
    };
    const row rows[] = {
        {test::read_only_kind::file, "the file is read-only"},
        {test::read_only_kind::directory, "its directory cannot be written"},
        {test::read_only_kind::disk, "the disk is read-only"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        bench b;
        b.on_machine([&] {
            auto s = b.make_store();
            ASSERT_EQ(s->open_store(), 0);
            put(*s, 6, 3, 9, "Dentist"), put(*s, 6, 4, 11, "Lunch");
            s->close_store();
        });
        const std::string before = read_all(b.file()), old_state = b.state();
        b.on_machine([&] {
            test::read_only_files ro(b.dir.path().string(), r.kind);
            auto s = b.make_store();
            ASSERT_EQ(s->open_store(), 0);
            EXPECT_EQ(s->read_only_reason(), r.reason);
            EXPECT_EQ(s->load_day(6, 3, 126)->count, 1);
            EXPECT_EQ(s->load_day(6, 4, 126)->count, 1);
            put(*s, 6, 5, 10, "Typed anyway");
            for (int d = 6; d <= 30; ++d) s->load_day(6, d, 126);  // the change waits in memory
            EXPECT_EQ(s->load_day(6, 5, 126)->count, 1);
            EXPECT_TRUE(s->commit_action());
            EXPECT_TRUE(s->close_store(store::appointment_store::closing::final));
            auto again = b.make_store();  // a second reader may look at the same time
            ASSERT_EQ(again->open_store(), 0);
            auto third = b.make_store();
            EXPECT_EQ(third->open_store(), 0);
        });
        EXPECT_TRUE(b.boxes.empty());
        EXPECT_EQ(read_all(b.file()), before);
        EXPECT_EQ(b.state(), old_state);
        EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});
    }
}

TEST(saves, a_journal_left_beside_a_read_only_file_is_read_around_not_rolled_back) {
    bench b;
    sweep_plan p = plan_for(b, save_kinds[0]);
    // A save that died after the file had its new bytes and before the journal went.
    for (int n = p.calls;; --n) {
        ASSERT_GT(n, 0);
        write_all(b.file(), p.start_bytes);
        save_with_fault(b, save_kinds[0], test::fault::crash, n, EIO);
        if (fs::exists(b.dir.path() / "kalend.idx.jnl") && read_all(b.file()) != p.start_bytes) break;
    }
    const std::string torn = read_all(b.file());
    std::string seen;
    b.on_machine([&] {
        test::read_only_files ro(b.dir.path().string(), test::read_only_kind::directory);
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        ASSERT_TRUE(s->read_only());
        for (store::appt_record* r = s->load_day(6, 3, 126)->first; r; r = r->next) seen += r->message.data();
        s->close_store();
    });
    EXPECT_EQ(seen, "DentistBank");  // the old state, as the journal says
    EXPECT_EQ(read_all(b.file()), torn);
    EXPECT_TRUE(fs::exists(b.dir.path() / "kalend.idx.jnl"));
    EXPECT_EQ(b.state(), p.old_state);  // rolled back by the next writer
}

TEST(saves, a_full_disk_or_a_write_error_at_any_call_is_told_and_loses_nothing) {
    struct fault_case {
        test::fault fault;
        int error;
        const char* reason;
    };
    const fault_case cases[] = {
        {test::fault::fail_once, ENOSPC, "the disk is full"},
        {test::fault::fail_from_then_on, ENOSPC, "the disk is full"},
        {test::fault::fail_once, EIO, "the disk reported an error"},
        {test::fault::fail_from_then_on, EIO, "the disk reported an error"},
    };
    for (const save_kind& kind : save_kinds) {
        for (const fault_case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.reason +
                         (c.fault == test::fault::fail_once ? ", once" : ", from then on"));
            bench b;
            sweep_plan p = plan_for(b, kind);
            for (int n = 1; n <= p.calls; ++n) {
                SCOPED_TRACE("fault at call " + std::to_string(n));
                write_all(b.file(), p.start_bytes);
                b.boxes.clear();
                bool saved = save_with_fault(b, kind, c.fault, n, c.error);
                if (c.fault == test::fault::fail_once && !saved) {  // the old bytes went back at once
                    EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});
                }
                std::string after = b.state();
                EXPECT_EQ(after, saved ? p.new_state : p.old_state);
                EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});  // nothing stray after the next start
                EXPECT_EQ(store::check_database(b.file().string()), std::vector<std::string>{});
                if (saved) {
                    EXPECT_TRUE(b.boxes.empty());
                } else {
                    ASSERT_EQ(b.boxes.size(), 1u);
                    EXPECT_NE(b.boxes[0].find("[Not Saved]"), std::string::npos) << b.boxes[0];
                    EXPECT_NE(b.boxes[0].find("/2026"), std::string::npos) << b.boxes[0];
                    EXPECT_NE(b.boxes[0].find(c.reason), std::string::npos) << b.boxes[0];
                }
            }
        }
    }
}

// "Kalend! ends without these changes" is true whatever ends the program while it is on the screen: a
// signal or a closed terminal then finds nothing left to save, and the file keeps what it held.
TEST(saves, a_store_that_wrote_nothing_since_its_last_save_closes_without_a_sync) {
    bench b;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        put(*s, 6, 3, 9, "Dentist");
        ASSERT_TRUE(s->commit_action());
        ASSERT_NE(s->load_day(6, 4, 126), nullptr);  // looked at, not changed
        test::faulty_files counting(test::fault::count_only, 0, EIO, test::calls::fsync);
        EXPECT_TRUE(s->close_store());
        EXPECT_EQ(counting.calls(), 0);
    });
    b.on_machine([&] {  // a save that failed part way is synced at the close
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        put(*s, 6, 3, 10, "Bank");
        {
            test::faulty_files full(test::fault::fail_from_then_on, 1, ENOSPC, test::calls::pwrite);
            EXPECT_FALSE(s->commit_action());
        }
        test::faulty_files counting(test::fault::count_only, 0, EIO, test::calls::fsync);
        s->close_store();
        EXPECT_GE(counting.calls(), 1);
    });
}

TEST(saves, the_closing_save_that_failed_is_told_when_its_changes_are_gone) {
    bench b;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        put(*s, 6, 1, 9, "Stored before");
        ASSERT_TRUE(s->close_store());
    });
    std::string before = b.state();
    struct ended_meanwhile {};
    b.on_machine([&] {
        bool closed_when_told = false;
        store::appointment_store* store = nullptr;
        store::appointment_store s(b.file().string(), [&](const store::notice& n) {
            EXPECT_EQ(n.key, "msg30");
            closed_when_told = !store->is_open();
            throw ended_meanwhile{};  // the terminal closes while the message is up
        });
        store = &s;
        ASSERT_EQ(s.open_store(), 0);
        put(s, 6, 2, 9, "Never saved");
        try {
            test::faulty_files full(test::fault::fail_from_then_on, 1, ENOSPC);
            s.close_store(store::appointment_store::closing::final);
            ADD_FAILURE() << "nothing was told";
        } catch (const ended_meanwhile&) {}
        EXPECT_TRUE(closed_when_told);
        EXPECT_TRUE(s.close_store(store::appointment_store::closing::quiet));  // the ending's own close
    });
    EXPECT_EQ(b.state(), before);
}

TEST(saves, a_day_that_could_not_be_written_stays_changed_and_is_written_at_the_next_try) {
    bench b;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        put(*s, 12, 24, 9, "Carols");
        {
            test::faulty_files full(test::fault::fail_from_then_on, 1, ENOSPC);
            EXPECT_FALSE(s->flush_days());
            EXPECT_FALSE(s->close_store());  // a pop-up ends: the store stays open with the day
            EXPECT_FALSE(s->close_store(store::appointment_store::closing::keep_quietly));  // background: no box
        }
        EXPECT_TRUE(s->is_open());
        EXPECT_TRUE(s->has_unsaved_changes());
        EXPECT_EQ(s->load_day(12, 24, 126)->count, 1);
        EXPECT_TRUE(s->close_store());  // room again
        EXPECT_FALSE(s->is_open());
    });
    ASSERT_EQ(b.boxes.size(), 2u);
    EXPECT_NE(b.boxes[0].find("The appointments of 12/24/2026"), std::string::npos) << b.boxes[0];
    EXPECT_NE(b.boxes[0].find("kalend.idx: the disk is full."), std::string::npos) << b.boxes[0];
    EXPECT_NE(b.state().find("Carols"), std::string::npos);
    EXPECT_EQ(store::check_database(b.file().string()), std::vector<std::string>{});
}

TEST(saves, a_day_the_cache_needs_the_room_of_waits_for_the_action_and_is_never_written_alone) {
    bench b;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        put(*s, 1, 1, 9, "First day");
        {
            test::faulty_files nothing_written(test::fault::fail_from_then_on, 1, EIO);
            for (int d = 2; d <= 21; ++d) s->load_day(1, d, 126);  // the 21st day needs the first one's room
            EXPECT_EQ(nothing_written.calls(), 0);                 // no file call at all
        }
        EXPECT_EQ(s->find_cached_day(1, 1, 126), nullptr);
        EXPECT_EQ(s->load_day(1, 1, 126)->count, 1);  // read back from what waits
        EXPECT_TRUE(s->close_store());
    });
    EXPECT_TRUE(b.boxes.empty());
    EXPECT_NE(b.state().find("First day"), std::string::npos);
}

// A real file system that fills up: a small tmpfs, when the tests may mount one.
TEST(saves, on_a_full_file_system_the_save_is_told_and_the_old_file_kept) {
    bench b;
    fs::path mnt = b.dir.path() / "small";
    fs::create_directory(mnt);
    if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs";
    struct unmount {
        fs::path at;
        ~unmount() { umount2(at.c_str(), MNT_DETACH); }
    } gone{mnt};
    std::string path = (mnt / "kalend.idx").string();
    std::string before;
    b.on_machine([&] {
        store::appointment_store s(path, test::shown_on(b.d, KLHELP_IDX, 0x70));
        ASSERT_EQ(s.open_store(), 0);
        put(s, 6, 1, 9, "Stored before the disk filled");
        ASSERT_TRUE(s.close_store());
        before = read_all(path);
        std::ofstream((mnt / "filler").string(), std::ios::binary) << std::string(64 * 1024, 'x');  // every block taken
        ASSERT_EQ(s.open_store(), 0);
        for (int d = 2; d <= 11; ++d) put(s, 6, d, 9, "Typed on a full disk");
        EXPECT_FALSE(s.close_store(store::appointment_store::closing::final));
    });
    EXPECT_EQ(read_all(path), before);
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_NE(b.boxes[0].find("06/02/2026 and 9 other days"), std::string::npos) << b.boxes[0];
    EXPECT_NE(b.boxes[0].find("the disk is full"), std::string::npos) << b.boxes[0];
    EXPECT_FALSE(fs::exists(mnt / "kalend.idx.jnl"));
}

TEST(saves, the_settings_file_is_replaced_whole_or_not_at_all) {
    test::temp_dir dir("settings-save");
    std::string path = dir / "klconfig.fle";
    store::settings_file old_settings = store::default_settings(0x07), new_settings = store::default_settings(0x1E);
    new_settings.block.set_owner(store::owner_field::name, "Jane Doe");
    auto bytes = [](const store::settings_file& s) {
        auto b = store::encode_settings(s);
        return std::string(b.begin(), b.end());
    };
    ASSERT_TRUE(store::write_settings_file(path, old_settings));
    int calls = 0;
    {
        test::faulty_files counting;
        ASSERT_TRUE(store::write_settings_file(path, new_settings));
        calls = counting.calls();
    }
    for (test::fault f : {test::fault::crash, test::fault::fail_once, test::fault::fail_from_then_on}) {
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE("fault " + std::to_string(static_cast<int>(f)) + " at call " + std::to_string(n));
            ASSERT_TRUE(store::write_settings_file(path, old_settings));
            bool written;
            {
                test::faulty_files faults(f, n, ENOSPC);
                written = store::write_settings_file(path, new_settings);
            }
            std::string after = read_all(path);
            EXPECT_EQ(after, written ? bytes(new_settings) : bytes(old_settings));
            EXPECT_TRUE(after == bytes(new_settings) || after == bytes(old_settings));
            if (f == test::fault::fail_once) {  // (a disk that fails every call cannot remove it either)
                EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
            }
            for (const auto& e : fs::directory_iterator(dir.path()))  // what a crash left beside it goes
                if (e.path().filename() != "klconfig.fle") fs::remove(e.path());
        }
    }
    std::printf("[ sweep    ] settings      %2d calls, each crashed, failed once and from then on\n", calls);
}

}  // namespace
