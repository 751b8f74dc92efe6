// A big file of text for a benchmark to show: lines of words, as a log or a listing has them.
#pragma once

#include <fstream>
#include <random>
#include <string>

namespace bench {

// Text lines of printable characters and words, as a log or a listing has them.
inline void write_text_file(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(1);
    std::string line;
    size_t written = 0;
    while (written < bytes) {
        line.clear();
        size_t length = 20 + random() % 100;
        while (line.size() < length) {
            size_t word = 1 + random() % 9;
            for (size_t i = 0; i < word; ++i) line += static_cast<char>('a' + random() % 26);
            line += random() % 7 == 0 ? ", " : " ";
        }
        line += '\n';
        out << line;
        written += line.size();
    }
}

}  // namespace bench
