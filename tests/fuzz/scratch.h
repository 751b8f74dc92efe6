// Where a fuzz target keeps the file it gives the program: in memory when the machine has such a
// place, since the saves flush every write to the disk.
#pragma once

#include <unistd.h>

#include <string>

inline std::string scratch_file(const std::string& name) {
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return dir + "/kalend-fuzz-" + name + "-" + std::to_string(getpid());
}
