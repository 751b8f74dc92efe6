/*
 * Reads the terminfo capabilities named in one table into an array indexed by `code`, and hands
 * them out as plain text, as strings with arguments filled in, or as functions that fill them in
 * later. A row's kind picks the curses query and decides when padding is stripped: at once for
 * plain strings, after tiparm for those with arguments. Compile-time checks hold the tables to the
 * order of their enums. setupterm must have loaded an entry before from_entry runs; the strings
 * are then copies of the entry's.
 */
#include "host/terminal_codes.h"

#ifndef NCURSES_WIDECHAR
// Has to be set before curses.h is included, since that header reads it to decide whether to
// declare the wide-character functions.
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include "host/frame_writer.h"

namespace host {
namespace {

enum class kind : uint8_t {
    string,     // sent as it is
    arguments,  // filled in with tiparm
    flag,
    number,
    fixed,  // not in the entry: the row holds the string itself
};

struct code_row {
    code c;
    kind k;
    const char* name;
};

// clang-format off
constexpr code_row code_table[] = {
    {code::cup, kind::arguments, "cup"},   {code::hpa, kind::arguments, "hpa"},   {code::vpa, kind::arguments, "vpa"},
    {code::cuf, kind::arguments, "cuf"},   {code::cub, kind::arguments, "cub"},   {code::cud, kind::arguments, "cud"},
    {code::cuu, kind::arguments, "cuu"},   {code::cuf1, kind::string, "cuf1"},    {code::cub1, kind::string, "cub1"},
    {code::cuu1, kind::string, "cuu1"},    {code::cud1, kind::string, "cud1"},    {code::cr, kind::string, "cr"},
    {code::setaf, kind::arguments, "setaf"}, {code::setab, kind::arguments, "setab"},
    {code::op, kind::string, "op"},        {code::sgr0, kind::string, "sgr0"},    {code::bold, kind::string, "bold"},
    {code::blink, kind::string, "blink"},  {code::smul, kind::string, "smul"},    {code::rev, kind::string, "rev"},
    {code::smacs, kind::string, "smacs"},  {code::rmacs, kind::string, "rmacs"},  {code::acsc, kind::string, "acsc"},
    {code::clear, kind::string, "clear"},  {code::el, kind::string, "el"},        {code::ich, kind::arguments, "ich"},
    {code::ich1, kind::string, "ich1"},    {code::smir, kind::string, "smir"},    {code::rmir, kind::string, "rmir"},
    {code::am, kind::flag, "am"},          {code::xenl, kind::flag, "xenl"},      {code::bce, kind::flag, "bce"},
    {code::enacs, kind::string, "enacs"},  {code::smm, kind::string, "smm"},
    {code::smcup, kind::string, "smcup"},  {code::rmcup, kind::string, "rmcup"},
    {code::smkx, kind::string, "smkx"},    {code::rmkx, kind::string, "rmkx"},
    // Bracketed paste has no name in the standard entries: xterm's sequences, which every terminal that
    // brackets pastes takes.
    {code::paste_on, kind::fixed, "\x1b[?2004h"}, {code::paste_off, kind::fixed, "\x1b[?2004l"},
    {code::civis, kind::string, "civis"},  {code::cnorm, kind::string, "cnorm"},  {code::cvvis, kind::string, "cvvis"},
    {code::csr, kind::arguments, "csr"},   {code::Ss, kind::arguments, "Ss"},     {code::bel, kind::string, "bel"},
    {code::hc, kind::flag, "hc"},          {code::gn, kind::flag, "gn"},          {code::colors, kind::number, "colors"},
    {code::lines, kind::number, "lines"},  {code::cols, kind::number, "cols"},
};
// clang-format on

constexpr bool rows_in_order() {
    for (size_t i = 0; i < std::size(code_table); ++i)
        if (static_cast<size_t>(code_table[i].c) != i) return false;
    // The loop alone would pass a table that stops early; this catches a code added just before
    // count without a row.
    return std::size(code_table) == code_count;
}
static_assert(rows_in_order(), "one row a code, in the order of the enum");

constexpr bool modes_in_order() {
    // The array's type fixes its size, so a pair left out becomes a zeroed one: without the last,
    // mode_table[2].m would be 0, not 2, and the check fails.
    for (size_t i = 0; i < mode_table.size(); ++i)
        if (static_cast<size_t>(mode_table[i].m) != i) return false;
    return true;
}
static_assert(modes_in_order(), "one pair a mode, in the order of the enum");

// A string capability of the entry, or null when it has none.
const char* entry_string(const char* name) {
    // tigetstr gives null for a string the entry lacks and -1 for a name that is no string
    // capability.
    char* s = tigetstr(const_cast<char*>(name));
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

}  // namespace

terminal_codes terminal_codes::from_entry() {
    terminal_codes c;
    for (const code_row& row : code_table) {
        value& v = c.values_[static_cast<size_t>(row.c)];
        switch (row.k) {
        case kind::string:
            if (const char* s = entry_string(row.name)) v.present = true, v.text = without_padding(s);
            break;
        case kind::arguments:
            // Kept with its padding, because tiparm still has to read the pattern; with and the
            // makers strip the result.
            if (const char* s = entry_string(row.name)) v.present = true, v.text = s;
            break;
        // tigetflag answers -1 for a name that is no flag, so a test for non-zero would take that
        // as present.
        case kind::flag: v.present = tigetflag(const_cast<char*>(row.name)) > 0; break;
        case kind::number:
            v.number = tigetnum(const_cast<char*>(row.name));
            // Both -1 (absent) and -2 (not a number) count as missing, while 0 is a value.
            v.present = v.number >= 0;
            break;
        case kind::fixed: v.present = true, v.text = row.name; break;
        }
    }
    return c;
}

std::string terminal_codes::with(code c, int a) const {
    return has(c) ? without_padding(tiparm(text(c).c_str(), a)) : std::string();
}

// Arguments go in the capability's own order, row before column for cup: with xterm's entry, 24
// and 0 give "\x1b[25;1H", as its pattern counts from 1.
std::string terminal_codes::with(code c, int a, int b) const {
    return has(c) ? without_padding(tiparm(text(c).c_str(), a, b)) : std::string();
}

std::function<std::string(int)> terminal_codes::maker(code c) const {
    if (!has(c)) return {};
    // The pattern is captured by copy, so the function may outlive this table.
    return [pattern = text(c)](int a) { return without_padding(tiparm(pattern.c_str(), a)); };
}

std::function<std::string(int, int)> terminal_codes::maker2(code c) const {
    if (!has(c)) return {};
    return [pattern = text(c)](int a, int b) { return without_padding(tiparm(pattern.c_str(), a, b)); };
}

}  // namespace host
