// The terminal's desktop-notification sequences: chosen by name, and no text can break out of them.
#include <gtest/gtest.h>

#include "host/notify.h"

namespace {

TEST(notify, the_setting_names_the_sequence) {
    EXPECT_EQ(host::notification_kind_from("osc9"), host::notification_kind::osc9);
    EXPECT_EQ(host::notification_kind_from("osc777"), host::notification_kind::osc777);
    for (const char* other : {"", "OSC9", "osc", "bell"}) EXPECT_FALSE(host::notification_kind_from(other)) << other;
    EXPECT_FALSE(host::notification_kind_from(nullptr));
}

TEST(notify, sequences_carry_the_text_without_its_control_characters) {
    using host::notification_kind;
    struct row {
        notification_kind kind;
        const char* title;
        const char* body;
        const char* sequence;
    };
    const char* hostile =
        "a\x07\x1b]0;owned\x1b\\b\xc2\x9b"
        "2Jc";  // BEL, OSC, ST, C1 CSI
    const row rows[] = {
        {notification_kind::osc9, "Kalend!", "9:30 Dentist", "\x1b]9;Kalend!: 9:30 Dentist\x07"},
        {notification_kind::osc777, "Kalend!", "9:30 Dentist; bring card",
         "\x1b]777;notify;Kalend!;9:30 Dentist; bring card\x07"},
        // A text that tries to end the sequence and start its own: a title change, a screen clear.
        {notification_kind::osc9, "Kalend!", hostile, "\x1b]9;Kalend!: a]0;owned\\b2Jc\x07"},
        {notification_kind::osc777, "Ka;lend!", "Caf\xc3\xa9\n", "\x1b]777;notify;Kalend!;Caf\xc3\xa9\x07"},
    };
    for (const row& r : rows) EXPECT_EQ(host::notification_sequence(r.kind, r.title, r.body), r.sequence) << r.body;
}

}  // namespace
