// End to end with a real calendar server: Radicale on 127.0.0.1 with a store of the test's own, and
// vdirsyncer between it, our vdir and a second vdir that stands for a phone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ics_fixture.h"
#include "support/planner_fixture.h"

// Runs klics, vdirsyncer and Radicale as child processes and checks what arrives at the far end.
// Records go from the planner's directory through `klics export` into a vdir, through one
// vdirsyncer pair to the server, and through a second pair to the phone's directory. An event
// written on the phone's side then travels back the same way, ending on the planner's screen. The
// steps share the files left by the step before, so their order matters. The server object must
// outlive the syncs, and its destructor ends the process.
extern char** environ;

namespace {

const std::string klics = KLICS;

// The zeroed address asks for port 0, which makes the kernel choose an unused one; getsockname
// then tells which it was. The port is passed on as a number, since both Radicale's command line
// and the vdirsyncer configuration need it.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // In and out: getsockname reads the buffer's size from here and writes back the length it
    // used.
    socklen_t size = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(s);
    // The port sits in the address in network byte order; without the swap, 8080 would read as
    // 36895 on a little-endian machine.
    return ntohs(a.sin_port);
}

// Radicale, running until the test ends; ready once it has said so on its log.
class radicale {
public:
    radicale(const std::string& store, int port) {
        int out[2];
        // With no pipe there is no child either: pid_ stays -1 and ready_ false, so the test stops
        // at its ready() check and the destructor has nothing to end.
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Carried out in the child in the order added: both its output streams go to the pipe, and
        // then it drops the reading end, which belongs to the parent.
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string hosts = "127.0.0.1:" + std::to_string(port);
        std::vector<std::string> args = {"radicale", "--server-hosts", hosts,  "--storage-filesystem-folder",
                                         store,      "--auth-type",    "none", "--logging-level",
                                         "info"};
        // These pointers lead into the strings of args, so args must stay alive and unchanged
        // until the spawn. The null at the end marks the end of the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A failed spawn leaves the pid unspecified, so it is set back to -1, the value the loop
        // and the destructor test for.
        if (posix_spawnp(&pid_, "radicale", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The log, read as it comes (a blocking read, no waiting on the clock), up to the ready line.
        char c;
        // The parent has closed its own writing end, so if Radicale exits early the read returns 0
        // instead of blocking, and ready_ stays false with the log kept for the failure message.
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1) {
            log_ += c;
            if (log_.find("Radicale server ready") != std::string::npos) {
                ready_ = true;
                break;
            }
        }
        ::close(out[0]);  // the rest of its log goes nowhere
    }
    ~radicale() {
        // The guard matters: kill with pid -1 would signal all processes the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting reaps the child, so Radicale has ended before the test's store directory,
            // declared earlier and hence destroyed later, is removed.
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool ready() const { return ready_; }
    const std::string& log() const { return log_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string log_;
};

std::string storage(const std::string& name, const std::string& path) {
    return "[storage " + name + "]\ntype = \"filesystem\"\npath = \"" + path + "/\"\nfileext = \".ics\"\n\n";
}
std::string server(const std::string& name, int port) {
    return "[storage " + name + "]\ntype = \"caldav\"\nurl = \"http://127.0.0.1:" + std::to_string(port) +
           "/user/cal/\"\nusername = \"user\"\npassword = \"any\"\n\n";
}
// Names its two sides NAME_local and NAME_server, so storage() and server() must be called with
// exactly those names. With collections null the two storages are paired directly, as one
// calendar.
std::string pair(const std::string& name) {
    return "[pair " + name + "]\na = \"" + name + "_local\"\nb = \"" + name + "_server\"\ncollections = null\n\n";
}

// Counts just the .ics files, which leaves out .Radicale.props. It serves for the phone's
// directory too.
size_t items_on_server(const std::string& collection) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(collection)) n += e.path().extension() == ".ics";
    return n;
}

TEST(ics_server, appointments_reach_the_server_and_an_event_made_there_reaches_the_planner) {
    for (const char* program : {"radicale", "vdirsyncer"})
        if (!ics_test::have_program(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
    test::planner_fixture planner;  // its directory holds kalend.idx; its clock says 22 December 2026
    std::string dir = planner.dir.string();
    test::temp_dir work("ics-server");
    std::string collection = work / "store/collection-root/user/cal";
    std::filesystem::create_directories(collection);
    // Marks the folder as a calendar before the server starts, so that /user/cal/ in the
    // configuration's URL finds a collection there.
    ics_test::write_file(collection + "/.Radicale.props", "{\"tag\": \"VCALENDAR\"}");
    for (const char* d : {"vdir", "phone", "status"}) std::filesystem::create_directory(work / d);
    int port = free_port();
    radicale r(work / "store", port);
    ASSERT_TRUE(r.ready()) << r.log();
    ics_test::write_file(work / "vdirsyncer.conf",
                         "[general]\nstatus_path = \"" + (work / "status") + "/\"\n\n" + pair("kalend") +
                             storage("kalend_local", work / "vdir") + server("kalend_server", port) + pair("phone") +
                             storage("phone_local", work / "phone") + server("phone_server", port));
    // TZ fixes the zone in which klics reads UTC times, whatever the machine's own; HOME keeps
    // lookups there inside the test's directory.
    std::string env = "TZ=Europe/Berlin HOME=" + work.path().string() + " ";
    std::string sync = env + "vdirsyncer -c " + (work / "vdirsyncer.conf") + " ";
    std::string at = env + klics + " -d " + dir + " ";
    // vdirsyncer wants its pairs discovered before the first sync. With the input from /dev/null,
    // a question would meet end of file rather than hang the test.
    ASSERT_EQ(ics_test::run(sync + "discover </dev/null").status, 0);

    // Ours go up.
    ics_test::add_records(dir, {{{12, 21, 126}, ics_test::record(9, 0, 2, store::mark_alarm, "", "Ours", 5)},
                                {{12, 23, 126}, ics_test::record(14, 2, 4, 0, "Town hall", "Also ours")}});
    ASSERT_EQ(ics_test::run(at + "export --vdir " + (work / "vdir")).status, 0);
    ics_test::run_result up = ics_test::run(sync + "sync kalend");
    ASSERT_EQ(up.status, 0) << up.out;
    EXPECT_EQ(items_on_server(collection), 2u);

    // The phone sees them, and makes one of its own.
    ASSERT_EQ(ics_test::run(sync + "sync phone").status, 0);
    EXPECT_EQ(items_on_server(work / "phone"), 2u);
    // 09:00 UTC is 10:00 in Berlin in December, and the date is the day the planner's clock shows,
    // so the event falls on the page that opens.
    ics_test::write_file(work / "phone/made-on-the-phone.ics",
                         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\n"
                         "UID:made-on-the-phone\r\nDTSTAMP:20261220T080000Z\r\n"
                         "DTSTART:20261222T090000Z\r\nDTEND:20261222T094500Z\r\n"
                         "SUMMARY:Z\xC3\xBCrich call\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(ics_test::run(sync + "sync phone").status, 0);
    EXPECT_EQ(items_on_server(collection), 3u);

    // It comes down, in, and the planner shows it at 10:00 Berlin time.
    ASSERT_EQ(ics_test::run(sync + "sync kalend").status, 0);
    // The vdir now holds three events: the two exported from here, counted as already there, and
    // the phone's, the one import expected.
    ics_test::run_result in = ics_test::run(at + "import --from 2026-12-01 --vdir " + (work / "vdir"));
    EXPECT_NE(in.out.find("imported 1 record (0 adapted), refused 0 events, 2 records already there"),
              std::string::npos)
        << in.out;
    std::string screen;
    // Set before the run, since it acts while the planner waits for a key: it copies the 25 rows
    // of 80 columns and then presses Esc to leave.
    planner.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        for (int row = 0; row < 25; ++row) screen += t.text(row, 0, 80) + "\n";
        t.key("Esc");
    });
    planner.h.run([&](pc::machine&) { planner::activate_planner(*planner.p); });
    EXPECT_NE(screen.find("10:00a Z\xC3\xBCrich call"), std::string::npos) << screen;  // the screen read as UTF-8

    // Exported again, nothing new goes up: the phone's event is held by its own file.
    EXPECT_EQ(ics_test::run(at + "export --vdir " + (work / "vdir")).out,
              "wrote 0 files, removed 0, kept 0 changed elsewhere\n");
}

}  // namespace
