// The DOS state and the services the programs use, as typed calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/cpu.h"

namespace pc {

class machine;

struct dos_version {
    uint8_t major = 3;
    uint8_t minor = 30;
    uint16_t word() const { return static_cast<uint16_t>(major * 256 + minor); }
    friend bool operator==(const dos_version&, const dos_version&) = default;
};

// The 11-word block of DOS services 59h (get) and 5D0Ah (set).
struct extended_error {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t reserved = 0, computer_id = 0, process_id = 0;
    friend bool operator==(const extended_error&, const extended_error&) = default;
};

struct resident_record {
    uint16_t paragraphs;
    uint8_t return_code;
};

// The DOS state and the services the programs use, as typed calls.
class dos_state {
public:
    explicit dos_state(machine& m) : m_(m) {}

    dos_version version() const { return version_; }

    // The DOS segment (64 KiB) holds the InDOS and critical-error flags; on 2.x, 3.0 and 10+ the latter
    // is found only through the code that waits for input (a compare or test of it before an int 28h).
    uint16_t dos_segment() const { return dos_segment_; }
    far_ptr indos_address() const { return {dos_segment_, indos_offset_}; }
    far_ptr critical_error_address() const { return {dos_segment_, criterr_offset_}; }
    uint8_t indos() const;
    void set_indos(uint8_t v);
    void set_critical_error(uint8_t v);

    const interrupt_handler& get_vector(uint8_t n) const;  // 35h
    void set_vector(uint8_t n, interrupt_handler h);       // 25h

    uint16_t program_psp() const { return program_psp_; }                 // the running program's own PSP
    uint16_t current_psp() const { return current_psp_; }                 // 51h
    void set_current_psp(uint16_t segment) { current_psp_ = segment; }    // 50h
    far_ptr dta() const { return dta_; }                                  // 2Fh
    void set_dta(far_ptr p) { dta_ = p; }                                 // 1Ah
    bool ctrl_break() const { return ctrl_break_; }                       // 3300h
    void set_ctrl_break(bool on) { ctrl_break_ = on; }                    // 3301h
    extended_error get_extended_error() const { return ext_error_; }      // 59h
    void set_extended_error(const extended_error& e) { ext_error_ = e; }  // 5D0Ah

    // 49h: give back a memory block; false (error 9) when the segment holds no block.
    bool free_memory(uint16_t segment);
    bool is_allocated(uint16_t segment) const;

    // 31h: keep the process resident.  Records the size; the process goes on serving interrupts.
    void keep_resident(uint16_t paragraphs, uint8_t return_code) { resident_ = {paragraphs, return_code}; }
    std::optional<resident_record> resident() const { return resident_; }

    // 06h with a character: direct console output (the programs' beep).
    void console_output(uint8_t ch);

    // 2Ah and 2Ch.  Reading the clock resets the BIOS midnight flag, as DOS's clock driver does.
    dos_date get_date();
    dos_time get_time();

    // What DOS does while it waits at its prompt: int 28h with InDOS = 1, run by the pump.
    void idle_call();

private:
    friend class machine;
    void lay_out(dos_version v);

    machine& m_;
    dos_version version_;
    uint16_t dos_segment_ = 0x0100;
    uint16_t indos_offset_ = 0;
    uint16_t criterr_offset_ = 0;
    uint16_t program_psp_ = 0x1200;
    uint16_t current_psp_ = 0x1200;
    far_ptr dta_{0x1200, 0x0080};
    bool ctrl_break_ = false;
    extended_error ext_error_;
    std::optional<resident_record> resident_;
    std::vector<uint16_t> allocated_;
};

}  // namespace pc
