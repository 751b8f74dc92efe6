// The terminfo entry's capabilities that the terminal uses, as one table indexed by `code` and read from
// the entry once, when it is loaded; nothing else in the project names a capability.  The modes the
// terminal changes are {enter, leave} pairs of them, walked by start, stop, a stop from outside and the
// continue.  Private to src/host.
//
//     host::terminal_codes c = host::terminal_codes::from_entry();   // after setupterm
//     write(c.text(host::code::smcup) + c.with(host::code::cup, 24, 0));
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace host {

// clang-format off
enum class code : uint8_t {
    // what a frame is made of (terminal_caps)
    cup, hpa, vpa, cuf, cub, cud, cuu, cuf1, cub1, cuu1, cud1, cr,
    setaf, setab, op, sgr0, bold, blink, smul, rev, smacs, rmacs, acsc, clear, el, ich, ich1, smir, rmir,
    am, xenl, bce,
    // the terminal's own strings
    enacs, smm, smcup, rmcup, smkx, rmkx, paste_on, paste_off, civis, cnorm, cvvis, csr, Ss, bel,
    // what tells whether the entry can show the screen, and its size
    hc, gn, colors, lines, cols,
    count
};
// clang-format on
inline constexpr size_t code_count = static_cast<size_t>(code::count);

// The terminal's modes, in the order they are entered; they are left in the reverse order.
enum class mode : uint8_t { screen, keypad, bracketed_paste, count };
inline constexpr size_t mode_count = static_cast<size_t>(mode::count);

struct mode_pair {
    mode m;
    code enter, leave;
};
inline constexpr std::array<mode_pair, mode_count> mode_table = {{
    {mode::screen, code::smcup, code::rmcup},  // the full screen, the terminal's own screen kept
    {mode::keypad, code::smkx, code::rmkx},    // cursor and keypad keys in the application form
    {mode::bracketed_paste, code::paste_on, code::paste_off},
}};

class terminal_codes {
public:
    // The capabilities of the terminfo entry loaded now.
    static terminal_codes from_entry();

    bool has(code c) const { return at(c).present; }
    // A string without its padding; empty where the entry lacks it.
    const std::string& text(code c) const { return at(c).text; }
    // A string with arguments filled in, without its padding; empty where the entry lacks it.
    std::string with(code c, int a) const;
    std::string with(code c, int a, int b) const;
    // The same as a function of its arguments, for the frame writer; empty where the entry lacks it.
    std::function<std::string(int)> maker(code c) const;
    std::function<std::string(int, int)> maker2(code c) const;
    bool flag(code c) const { return at(c).present; }
    int number(code c) const { return at(c).number; }

private:
    struct value {
        bool present = false;
        std::string text;  // a string without padding, or a string with arguments as the entry has it
        int number = -1;
    };
    const value& at(code c) const { return values_[static_cast<size_t>(c)]; }
    std::array<value, code_count> values_{};
};

}  // namespace host
