// helpidx: builds klhelp.idx from its source, and dumps a klhelp.idx back to source.
//
//   helpidx build SOURCE OUTPUT
//   helpidx dump  KLHELP.IDX [SOURCE]      (to standard output without SOURCE)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "help_source.h"

namespace {

// Binary mode matters because a help index holds arbitrary bytes that newline translation would
// alter. False means the file did not open, and `out` is then left as it was; an empty file gives
// true and an empty string.
bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing before the state is tested brings out an error on bytes still buffered. A failed
    // open ends here as false too.
    return static_cast<bool>(out.flush());
}

int usage() {
    std::cerr << "usage: helpidx build SOURCE OUTPUT\n       helpidx dump KLHELP.IDX [SOURCE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string command = argv[1], input;
    // The input is read before the command is looked at, so an unreadable file gives status 1 even
    // with an unknown command.
    if (!read_file(argv[2], input)) {
        std::cerr << "helpidx: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::string error;
    if (command == "build" && argc == 4) {
        auto entries = helpfile::parse_source(input, error);
        if (!entries) {
            std::cerr << argv[2] << ": " << error << "\n";
            return 1;
        }
        // The output is opened, and so truncated, only after the whole source has parsed; a
        // mistake in the source leaves an existing index untouched.
        if (!write_file(argv[3], helpfile::write_binary(*entries))) {
            std::cerr << "helpidx: cannot write " << argv[3] << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "dump" && (argc == 3 || argc == 4)) {
        auto entries = helpfile::read_binary(input, error);
        if (!entries) {
            std::cerr << argv[2] << ": " << error << "\n";
            return 1;
        }
        std::string source = helpfile::write_source(*entries);
        if (argc == 3) {
            std::cout << source;
            return 0;
        }
        if (!write_file(argv[3], source)) {
            std::cerr << "helpidx: cannot write " << argv[3] << "\n";
            return 1;
        }
        return 0;
    }
    return usage();
}
