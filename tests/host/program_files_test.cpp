// Where the programs find their files: the current directory, -d, KALEND_DIR, the XDG directory made
// on first use, and the help file beside the data or from the delivered data.
#include "host/program_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Makes the parent directories first, so writing "other/x" is also how a case brings "other" into
// being. The temporary stream closes at the end of its statement, before anything reads the file.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails without an exception.
std::string read(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Gives each test a root of its own with an empty current directory and home, and two delivered
// directories of which only share holds files. Unless a test changes places before calling find,
// the search ends at the home's .local/share/kalend.
struct places_fixture {
    test::temp_dir root{"program-files"};
    host::file_places places;
    places_fixture() {
        places.current_dir = root / "here";
        places.home = root / "home";
        places.delivered = {root / "share", root / "bin"};
        fs::create_directories(places.current_dir);
        fs::create_directories(places.home);
        write(root.path() / "share/klconfig.fle", "delivered settings");
        write(root.path() / "share/klhelp.idx", "delivered help");
    }
    std::optional<host::program_files> find(std::string& error) { return host::find_program_files(places, error); }
};

TEST(program_files, each_place_in_its_turn) {
    struct case_ {
        const char* what;
        std::vector<std::string> files;  // made under the fixture's root before the search
        std::string kalend_dir, xdg, given;
        std::string dir;  // expected, under the root
    };
    // Only klconfig.fle makes the current directory count: with just kalend.idx in it, KALEND_DIR
    // is taken. The relative "cal" is resolved against the current directory, and the search
    // itself creates it.
    const case_ cases[] = {
        {"an installation directory as the current one", {"here/klconfig.fle"}, "", "", "", "here"},
        {"the current one before KALEND_DIR", {"here/klconfig.fle"}, "cal", "", "", "here"},
        {"-d before everything", {"here/klconfig.fle", "other/x"}, "cal", "", "other", "other"},
        {"-d relative to the current directory", {"here/sub/x"}, "", "", "sub", "here/sub"},
        {"KALEND_DIR when the current one holds no settings", {"here/kalend.idx"}, "cal", "", "", "here/cal"},
        {"XDG_DATA_HOME", {}, "", "xdg", "", "xdg/kalend"},
        {"a relative XDG_DATA_HOME is passed over", {}, "", "rel", "", "home/.local/share/kalend"},
        {"the home's .local/share", {}, "", "", "", "home/.local/share/kalend"},
    };
    for (const case_& c : cases) {
        // The search may create directories, so a shared root would let one case change the next.
        places_fixture f;
        for (const std::string& name : c.files) write(f.root.path() / name, "x");
        f.places.kalend_dir = c.kalend_dir;
        // "rel" and "other" are markers: one becomes a path that is not absolute, the other a full
        // path under the root, known only at run time. "sub" is passed on unchanged.
        if (!c.xdg.empty()) f.places.xdg_data_home = c.xdg == "rel" ? "relative/data" : f.root / c.xdg;
        if (!c.given.empty()) f.places.given = c.given == "other" ? f.root / "other" : c.given;
        std::string error;
        std::optional<host::program_files> files = f.find(error);
        ASSERT_TRUE(files) << c.what << ": " << error;
        EXPECT_EQ(files->dir, f.root / c.dir) << c.what;
        // A directory named with -d may hold no settings; in any other place they must be there
        // afterwards, found or copied.
        EXPECT_TRUE(fs::exists(files->dir + "/klconfig.fle") || !c.given.empty()) << c.what;
    }
}

TEST(program_files, a_new_data_directory_is_the_users_with_the_delivered_settings) {
    places_fixture f;
    std::string error;
    std::optional<host::program_files> files = f.find(error);
    ASSERT_TRUE(files) << error;
    EXPECT_EQ(read(files->dir + "/klconfig.fle"), "delivered settings");
    struct stat st {};
    ASSERT_EQ(::stat(files->dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((files->dir + "/klconfig.fle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(files->help_path, f.root / "share/klhelp.idx");                          // none beside the data
    EXPECT_EQ(fs::directory_iterator(files->dir)->path().filename(), "klconfig.fle");  // no scratch file left

    // The user's settings are theirs: a second start copies nothing over them.
    write(files->dir + "/klconfig.fle", "mine");
    write(files->dir + "/klhelp.idx", "my help");
    files = f.find(error);
    ASSERT_TRUE(files) << error;
    EXPECT_EQ(read(files->dir + "/klconfig.fle"), "mine");
    EXPECT_EQ(files->help_path, files->dir + "/klhelp.idx");
}

// The first start with each call of the file seam failing in turn: the data directory is found with the
// delivered settings whole, or the error names the place; never a part of the settings, nor a scratch
// file left (but where the removal of the scratch file is what fails).  The next start then makes it.
TEST(program_files, a_failing_call_while_the_data_directory_is_made_leaves_nothing_half_done) {
    // Leaves unlink out of both the counting and the failing runs, so that call n means the same
    // call in both and the clean-up after a failure can do its work.
    constexpr test::calls::set but_unlink = test::calls::every & ~test::calls::unlink;
    int calls = 0;
    {
        places_fixture f;
        // Nothing fails in this run; it only learns how many calls a first start makes. It begins
        // after the fixture is set up, as the failing runs do.
        test::faulty_files counting(test::fault::count_only, 0, EIO, but_unlink);
        std::string error;
        ASSERT_TRUE(f.find(error)) << error;
        calls = counting.calls();
    }
    // With a count of zero the loop below would pass without having tried anything.
    ASSERT_GT(calls, 3);
    for (int n = 1; n <= calls; ++n) {
        places_fixture f;
        std::string error;
        std::optional<host::program_files> files;
        {
            // The inner scope ends the faults right after the search, so the checks and the second
            // search below meet none.
            test::faulty_files faults(test::fault::fail_once, n, EIO, but_unlink);
            files = f.find(error);
        }
        fs::path dir = f.root / "home/.local/share/kalend";
        if (files) {
            EXPECT_EQ(read(dir / "klconfig.fle"), "delivered settings") << "call " << n;
        } else {
            EXPECT_NE(error.find(dir.string()), std::string::npos) << "call " << n << ": " << error;
        }
        if (fs::exists(dir)) {
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_EQ(e.path().filename(), "klconfig.fle") << "call " << n << " left " << e.path();
        }
        // Checked even when the search reported an error: a later start keeps a settings file it
        // finds, so a partial one would stay for good.
        if (fs::exists(dir / "klconfig.fle")) {
            EXPECT_EQ(read(dir / "klconfig.fle"), "delivered settings");
        }
        files = f.find(error);
        ASSERT_TRUE(files) << "call " << n << ": " << error;
        EXPECT_EQ(read(dir / "klconfig.fle"), "delivered settings") << "call " << n;
    }
}

TEST(program_files, what_cannot_be_found_names_the_places_looked_in) {
    {
        places_fixture f;  // nothing delivered anywhere
        f.places.delivered = {f.root / "nowhere"};
        std::string error;
        EXPECT_FALSE(f.find(error));
        EXPECT_NE(error.find(f.root / "here" + " (the current directory): no klconfig.fle"), std::string::npos)
            << error;
        EXPECT_NE(error.find(f.root / "home/.local/share/kalend"), std::string::npos) << error;
        EXPECT_NE(error.find(f.root / "nowhere"), std::string::npos) << error;
    }
    {
        places_fixture f;  // KALEND_DIR names a file
        write(f.root.path() / "here/cal", "x");
        // The home and the delivered settings are in order here, so going on to the next place
        // would succeed. The failure shows that a KALEND_DIR naming a file ends the search.
        f.places.kalend_dir = "cal";
        std::string error;
        EXPECT_FALSE(f.find(error));
        EXPECT_NE(error.find(f.root / "here/cal ($KALEND_DIR): is not a directory"), std::string::npos) << error;
    }
    {
        places_fixture f;  // -d names nothing
        f.places.given = "missing";
        std::string error;
        EXPECT_FALSE(f.find(error));
        // Comparing the whole message shows that no other place is named after a bad -d. Unlike a
        // KALEND_DIR that does not exist yet, the directory is not created.
        EXPECT_EQ(error, "-d missing: No such file or directory");
        EXPECT_FALSE(fs::exists(f.root / "here/missing"));
    }
    {
        places_fixture f;  // no home at all
        f.places.home.clear();
        std::string error;
        EXPECT_FALSE(f.find(error));
        EXPECT_NE(error.find("$KALEND_DIR, $XDG_DATA_HOME and $HOME: not set"), std::string::npos) << error;
    }
}

TEST(program_files, the_dir_option_is_taken_out_wherever_it_stands) {
    struct case_ {
        std::vector<std::string> args, rest;
        std::optional<std::string> dir;
        bool error;
    };
    // Each -d goes out together with its value and the last one wins: "-d x -d y" leaves no
    // arguments and gives y. A -d with no value, or an empty one, is an error.
    const case_ cases[] = {
        {{"-R"}, {"-R"}, std::nullopt, false},   {{"-d", "x", "-R"}, {"-R"}, "x", false},
        {{"-R", "-d", "x"}, {"-R"}, "x", false}, {{"-d", "x", "-d", "y"}, {}, "y", false},
        {{"-dx"}, {"-dx"}, std::nullopt, false},  // not the option: the planner's own reading of it
        {{"-R", "-d"}, {}, std::nullopt, true},  {{"-d", ""}, {}, std::nullopt, true},
    };
    for (const case_& c : cases) {
        std::vector<std::string> args = c.args;
        std::string error;
        std::optional<std::string> dir = host::take_dir_option(args, error);
        EXPECT_EQ(!error.empty(), c.error) << testing::PrintToString(c.args);
        // After an error neither the arguments nor the directory is compared, so the empty rest in
        // those rows promises nothing.
        if (c.error) continue;
        EXPECT_EQ(dir, c.dir) << testing::PrintToString(c.args);
        EXPECT_EQ(args, c.rest) << testing::PrintToString(c.args);
    }
}

}  // namespace
