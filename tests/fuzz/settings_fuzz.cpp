// Fuzz target: any bytes as klconfig.fle.  The settings are read (a short file leaves the rest as
// it was), applied as Kalend! applies them, written back whole and read again: every field is read
// within its width and the bytes come back as they went in.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scratch.h"
#include "store/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    store::settings_file s = store::default_settings(0x07);
    store::decode_settings(std::span<const uint8_t>(data, size), s);
    store::planner_settings p;
    store::apply_settings(s, p);
    for (const store::owner_def& o : store::owner_defs)
        if (s.block.owner(o.id).size() > o.size) std::abort();  // an owner string is read inside its field
    auto bytes = store::encode_settings(s);
    if (size >= store::settings_file_size && std::memcmp(bytes.data(), data, store::settings_file_size) != 0) std::abort();
    static const std::string path = scratch_file("settings") + ".fle";
    if (!store::write_settings_file(path, s)) std::abort();
    store::settings_file back;
    if (!store::read_settings_file(path, back) || store::encode_settings(back) != bytes) std::abort();
    return 0;
}
