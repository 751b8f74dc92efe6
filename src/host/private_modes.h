// The modes of the hosted shell's program that the real terminal must follow, read from its output as
// it streams (before any of it is skipped as unseen).  The emulator keeps the rest of the terminal's
// state; bracketed paste (DECSET/DECRST 2004) it does not know, so it is followed here.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

class private_modes {
public:
    void feed(std::string_view bytes);
    // Whether the program asked for pastes between ESC [200~ and ESC [201~ (CSI ? 2004 h).
    bool bracketed_paste() const { return bracketed_paste_; }

private:
    enum class state : uint8_t { ground, escape, csi };
    void dispatch(char final);

    state state_ = state::ground;
    bool private_ = false;       // the sequence began with '?'
    bool intermediate_ = false;  // it has intermediate bytes: not a mode setting
    bool number_ok_ = true;      // the parameter being read is a plain number so far
    uint32_t number_ = 0;        // the parameter being read (capped)
    bool mentions_paste_ = false;
    bool bracketed_paste_ = false;
};

}  // namespace host
