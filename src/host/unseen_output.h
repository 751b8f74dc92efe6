// The part of a shell's output that no one can ever see.  When a program prints text faster than a
// screen could show it (a cat of a big file), most lines scroll off before the next frame.  Of a run
// of plain text (printable ASCII, tab, CR, LF) that reaches the emulator in its ground state, with
// the whole screen as its scroll region, everything before the last 2 x rows lines ended by CR LF
// changes nothing that remains: the first rows - 1 of those lines bring the cursor to the bottom
// line whatever its position was, and the next rows lines scroll every row of the screen away.  Plain
// text changes no mode, colour or tab stop, so the emulator ends in the same state without it.
//
// To know the emulator's parser state this follows the byte stream as the emulator's VT500 parser
// does (with its UTF-8 decoding); where it cannot be sure (malformed UTF-8, 8-bit control mode) it
// leaves everything to the emulator until an escape sequence puts the two in step again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace host {

class unseen_output {
public:
    // Hands `parse` what the emulator must take of `bytes`, in order, without the lines that cannot
    // show on a screen of `rows` rows.
    void pass(std::string_view bytes, int rows, const std::function<void(std::string_view)>& parse);
    // The emulator's screen changed size: its scroll region is the whole screen again.
    void resized() { margins_set_ = false; }
    // Bytes left out so far.
    uint64_t skipped() const { return skipped_; }

private:
    // clang-format off
    enum class state : uint8_t {
        ground, escape, escape_intermediate, csi_entry, csi_param, csi_intermediate, csi_ignore,
        dcs_entry, dcs_param, dcs_intermediate, dcs_pass, dcs_ignore, osc_string, string_ignore,
    };
    // clang-format on
    void take_byte(uint8_t b);
    // The parser's state machine, one code at a time: what every state does, then each kind of sequence.
    void take_code(uint32_t code);
    bool take_in_any_state(uint32_t code);
    void take_escape(uint32_t code);
    void take_csi(uint32_t code);
    void take_dcs(uint32_t code);
    void collect_param(uint32_t code);
    void escape_dispatch(uint32_t final);
    void csi_dispatch(uint32_t final);
    bool in_step() const { return !lost_ && !eight_bit_ && utf8_left_ == 0 && state_ == state::ground; }

    state state_ = state::ground;
    // The UTF-8 character being decoded: continuation bytes still expected, and the bits so far.
    int utf8_left_ = 0;
    uint32_t utf8_code_ = 0;
    bool lost_ = false;       // out of step with the emulator until the next escape sequence
    bool eight_bit_ = false;  // the program chose 7-bit or 8-bit controls: never in step again until a reset
    bool margins_set_ = false;
    int rows_ = 25;
    bool previous_ascii_ = true;
    // The control sequence being collected: its first two parameters, intermediates, private marker.
    int params_[2] = {0, 0};
    int param_count_ = 0;
    bool private_ = false;
    uint8_t intermediate_ = 0;
    uint64_t skipped_ = 0;
    std::vector<size_t> line_ends_;
};

}  // namespace host
