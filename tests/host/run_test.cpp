// The run loop's ending signals: taken at the program's next wait, and also when the program is held
// up in a call that does not come back (a read of a pipe nobody writes), which no wait follows.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/run.h"

namespace {

// The child's end, or nothing when it has not ended within ten seconds (it is then killed).
std::optional<int> end_of(pid_t child) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    pollfd p{pidfd, POLLIN, 0};
    bool ended = pidfd >= 0 && poll(&p, 1, 10'000) == 1;
    if (pidfd >= 0) close(pidfd);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ended) return std::nullopt;
    return status;
}

TEST(run, an_ending_signal_ends_a_program_held_up_outside_any_wait) {
    for (int sig : {SIGTERM, SIGQUIT}) {  // one handler serves SIGHUP and SIGINT too
        SCOPED_TRACE(strsignal(sig));
        int ready[2], never[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(never), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            host::run_program([&](pc::machine&) {
                char c = 0;
                [[maybe_unused]] ssize_t w = write(ready[1], "r", 1);
                [[maybe_unused]] ssize_t r = read(never[0], &c, 1);  // nobody ever writes
                return 0;
            });
            _exit(0);
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);  // the handlers are in place and the read is near
        kill(child, sig);
        std::optional<int> status = end_of(child);
        close(ready[0]), close(never[0]), close(never[1]);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << *status;
        EXPECT_FALSE(WCOREDUMP(*status));  // SIGQUIT too: an end asked for, no core
    }
}

}  // namespace
