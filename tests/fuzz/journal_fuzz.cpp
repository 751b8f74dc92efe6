// Fuzz target: any bytes as the roll-back journal kalend.idx.jnl beside a sound kalend.idx, as a
// save cut short (or a damaged disk) may leave it.  Opening the store rolls back what is whole and
// belongs to the file, sets aside a whole journal that does not and removes the rest; the file is then
// sound, and the journal gone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scratch.h"
#include "store/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch_file("journal") + ".idx";
    static const std::string journal = path + ".jnl";
    static std::string sound;
    if (sound.empty()) {  // a file with a few days, made once
        std::remove(path.c_str());
        store::appointment_store s(path, store::notice_sink{});
        if (s.open_store() != 0) std::abort();
        for (int d = 1; d <= 3; ++d)
            for (int h = 0; h < 2 * d; ++h)
                if (store::appt_record* r = s.get_record(6, d, 126, 9 + h, 0, 0))
                    r->hour = static_cast<uint8_t>(9 + h), r->length = 1;
        s.close_store();
        std::FILE* f = std::fopen(path.c_str(), "rb");
        char buf[65536];
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        sound.assign(buf, n);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(sound.data(), 1, sound.size(), f);
    std::fclose(f);
    // Inputs with an odd first byte get the checksum a whole journal ends with, so that the
    // roll-back itself is tried on what the rest of the bytes say.
    std::string j(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1)) {
        uint32_t h = 2166136261u;
        for (char c : j) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
        for (int i = 0; i < 4; ++i) j.push_back(static_cast<char>(h >> (8 * i)));
    }
    f = std::fopen(journal.c_str(), "wb");
    std::fwrite(j.data(), 1, j.size(), f);
    std::fclose(f);
    {
        store::appointment_store s(path, store::notice_sink{});
        if (s.open_store() != 0) std::abort();
        if (access(journal.c_str(), F_OK) == 0) std::abort();
        s.load_day(6, 2, 126);
        s.close_store();
    }
    std::remove((journal + ".aside").c_str());
    if (!store::check_database(path).empty()) std::abort();
    return 0;
}
