// The DOS state: versions and where their flags lie, the default vectors, PSP, memory, DTA.
#include <gtest/gtest.h>

#include <optional>

#include "pc/headless.h"

namespace {

// The search a resident program makes on DOS versions that keep the critical-error flag apart from
// InDOS: an int 28h preceded by a compare of the flag with 0, or a test of it against FFh.
std::optional<uint16_t> search_flag(const pc::machine& m, uint16_t seg) {
    // The bound p + 1 < 10000h keeps both bytes of the int instruction, CDh 28h, inside the 64 KB
    // segment.
    for (uint32_t p = 0; p + 1 < 0x10000; ++p) {
        if (m.peek8(seg, static_cast<uint16_t>(p)) != 0xCD || m.peek8(seg, static_cast<uint16_t>(p + 1)) != 0x28)
            continue;
        // Words are read low byte first, so the bytes 80h 3Eh that open the compare read as 3E80h.
        // The flag's offset follows those two bytes, hence p - 7 for the opcode and p - 5 for the
        // operand. The test p >= 7 keeps the subtraction from wrapping below zero.
        if (p >= 7 && m.peek16(seg, static_cast<uint16_t>(p - 7)) == 0x3E80)
            return m.peek16(seg, static_cast<uint16_t>(p - 5));
        // The test instruction opens with F6h 06h and lies further back: it is five bytes long, so
        // seven more bytes stand between it and the int 28h.
        if (p >= 12 && m.peek16(seg, static_cast<uint16_t>(p - 12)) == 0x06F6)
            return m.peek16(seg, static_cast<uint16_t>(p - 10));
    }
    return std::nullopt;
}

TEST(dos, each_version_places_the_critical_error_flag_where_its_programs_look) {
    struct row {
        pc::dos_version v;
        bool beside_indos;
    };
    const row rows[] = {{{2, 11}, false}, {{3, 0}, false}, {{3, 10}, true},  {{3, 30}, true},
                        {{6, 22}, true},  {{9, 99}, true}, {{10, 0}, false}, {{20, 30}, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.v.major) + "." + std::to_string(r.v.minor));
        pc::headless h({.video_mode = 3, .version = r.v});
        const pc::dos_state& d = h.machine().dos();
        EXPECT_EQ(d.version(), r.v);
        EXPECT_EQ(d.critical_error_address().segment, d.indos_address().segment);
        if (r.beside_indos) {
            EXPECT_EQ(d.critical_error_address().offset, d.indos_address().offset - 1);
        } else {
            std::optional<uint16_t> found = search_flag(h.machine(), d.dos_segment());
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, d.critical_error_address().offset);
            // The address found must not be the byte before InDOS, or the row would not tell the
            // two rules apart.
            EXPECT_NE(*found, d.indos_address().offset - 1);
        }
        // Two different values show that the setters write the very bytes at the two addresses,
        // and that the flags do not share one.
        h.machine().dos().set_indos(2);
        h.machine().dos().set_critical_error(1);
        EXPECT_EQ(h.machine().peek8(d.indos_address()), 2);
        EXPECT_EQ(h.machine().peek8(d.critical_error_address()), 1);
    }
}

TEST(dos, the_multiplex_vector_is_empty_on_dos_2_and_answers_no_one_later) {
    pc::headless old({.video_mode = 3, .version = {2, 11}});
    EXPECT_FALSE(old.machine().dos().get_vector(0x2F));

    pc::headless h;
    ASSERT_TRUE(h.machine().dos().get_vector(0x2F));
    pc::cpu_regs r;
    r.ax = 0xEE00;
    r.bx = 0x1234;
    // AX and BX must come back as they went in: an unchanged register is how the caller learns
    // that nobody answered.
    h.machine().interrupt(0x2F, r);
    EXPECT_EQ(r.ax, 0xEE00);
    EXPECT_EQ(r.bx, 0x1234);

    pc::cpu_regs ce;
    h.machine().interrupt(0x24, ce);
    EXPECT_EQ(ce.al(), 3);  // fail
    pc::cpu_regs ce2;
    old.machine().interrupt(0x24, ce2);
    EXPECT_EQ(ce2.al(), 0);  // ignore: DOS 2 has no fail
}

TEST(dos, psp_environment_dta_and_the_process_state) {
    pc::headless h;
    pc::dos_state& d = h.machine().dos();
    uint16_t psp = d.current_psp();
    EXPECT_EQ(psp, d.program_psp());
    // Offset 2Ch of the PSP holds the segment of the program's environment block.
    uint16_t env = h.machine().peek16(psp, 0x2C);
    EXPECT_TRUE(d.is_allocated(env));
    EXPECT_TRUE(d.free_memory(env));
    EXPECT_FALSE(d.free_memory(env));               // a second release is an error
    EXPECT_EQ(h.machine().peek16(psp, 0x2C), env);  // the word in the PSP stays as it was

    // Until a program sets its own, the DTA lies at offset 80h of the PSP.
    EXPECT_EQ(d.dta(), (pc::far_ptr{psp, 0x80}));
    d.set_dta({0x2000, 0x10});
    EXPECT_EQ(d.dta(), (pc::far_ptr{0x2000, 0x10}));
    d.set_current_psp(0x3000);
    EXPECT_EQ(d.current_psp(), 0x3000);
    d.set_ctrl_break(true);
    EXPECT_TRUE(d.ctrl_break());
    pc::extended_error e{.ax = 0x15, .bx = 0x0B02, .cx = 0x0200};
    d.set_extended_error(e);
    EXPECT_EQ(d.get_extended_error(), e);

    EXPECT_FALSE(d.resident());
    d.keep_resident(0x0500, 0);
    ASSERT_TRUE(d.resident());
    // The size is counted in paragraphs of 16 bytes, so 0500h keeps 20 KB.
    EXPECT_EQ(d.resident()->paragraphs, 0x0500);
}

TEST(dos, the_idle_call_runs_int_28h_with_indos_set_and_puts_it_back) {
    pc::headless h;
    pc::machine& m = h.machine();
    // Starting from -1 tells a handler that never ran from one that read zero.
    int indos_seen = -1, depth_seen = -1;
    m.set_vector(0x28, [&](pc::cpu_regs&) {
        indos_seen = m.dos().indos();
        depth_seen = m.pump_depth();
    });
    m.dos().idle_call();
    EXPECT_EQ(indos_seen, 1);
    EXPECT_EQ(depth_seen, 1);
    EXPECT_EQ(m.dos().indos(), 0);
}

}  // namespace
