// The drive map: letters to host directories, DOS paths to host paths, free space.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/drives.h"

namespace {

// Lays settings over the default drive map and asks it for directories, host paths, DOS names and
// free space. The steps of the first test share one map, so the path table relies on the C:, D:
// and F: settings applied above it.
TEST(drive_map, defaults_settings_and_paths) {
    host::drive_map m = host::drive_map::defaults("/tmp/dist/", "/home/ann");
    EXPECT_EQ(m.directory('a'), "/tmp/dist");
    EXPECT_EQ(m.directory('B'), "/tmp/dist");
    EXPECT_EQ(m.directory('C'), "/home/ann");
    EXPECT_EQ(m.directory('D'), std::nullopt);
    // The empty piece between the two colons is passed over without a complaint.
    EXPECT_EQ(m.apply_setting("d=/mnt/d::C=dos"), "");
    EXPECT_EQ(m.directory('D'), "/mnt/d");
    EXPECT_EQ(m.directory('C'), "/tmp/dist/dos");  // relative to the start-up directory
    // Both bad pieces are named in a single message, and F= behind them is still applied.
    EXPECT_EQ(m.apply_setting("E/mnt:=x:F=/f"), "KALEND_DRIVES: \"E/mnt\", \"=x\" is not LETTER=DIRECTORY");
    EXPECT_EQ(m.directory('F'), "/f");

    const struct {
        const char* dos;
        std::optional<std::string> host;
    } paths[] = {
        {"C:\\KALEND!", "/tmp/dist/dos/KALEND!"},
        {"C:KALEND!", "/tmp/dist/dos/KALEND!"},
        {"C:\\", "/tmp/dist/dos"},
        {"A:", "/tmp/dist"},
        {"D:\\A\\\\B\\.\\C", "/mnt/d/A/B/C"},
        {"D:/A/B", "/mnt/d/A/B"},
        {"D:\\$(RM -RF X);Y", "/mnt/d/$(RM -RF X);Y"},
        {"C:\\..", std::nullopt},
        {"C:\\A\\..\\..\\ETC", std::nullopt},
        {"C:..", std::nullopt},
        {"Q:\\X", std::nullopt},
        {"\\X", std::nullopt},
        {"", std::nullopt},
    };
    // Slashes of both kinds, doubled ones and a lone dot collapse, while the rows with a ..
    // component give no path, even where it would stay below the drive's root directory.
    for (const auto& p : paths) EXPECT_EQ(m.host_path(p.dos), p.host) << p.dos;
}

TEST(drive_map, the_dos_name_of_a_directory_and_free_space) {
    std::filesystem::path tmp = std::filesystem::temp_directory_path();
    host::drive_map m = host::drive_map::defaults(tmp.string(), "/nonexistent-home");
    // A: and B: both stand for this directory, and the first letter is the one given.
    EXPECT_EQ(m.dos_name(tmp.string()), "A:\\");
    std::filesystem::create_directories(tmp / "kalend-drives-test" / "sub");
    EXPECT_EQ(m.dos_name((tmp / "kalend-drives-test" / "sub").string()), "A:\\kalend-drives-test\\sub");
    std::filesystem::remove_all(tmp / "kalend-drives-test");
    EXPECT_EQ(m.dos_name("/"), std::nullopt);
    ASSERT_TRUE(m.free_bytes('A').has_value());
    EXPECT_GT(*m.free_bytes('A'), 0u);
    EXPECT_EQ(m.free_bytes('C'), std::nullopt);  // its directory is not there
    EXPECT_EQ(m.free_bytes('Z'), std::nullopt);
}

}  // namespace
