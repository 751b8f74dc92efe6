// The field editor: one typed value edited in place on one screen line.
#pragma once

#include <cstdint>

#include "screen/video.h"

namespace screen {

enum field_type : int { field_text = 0, field_int = 1, field_long = 2, field_date = 3, field_time = 4 };

struct field_desc {
    int row = 0, col = 0;
    int width = 0;  // text and number fields
    int type = field_text;
    char* text = nullptr;             // field_text: at least width + 1 bytes
    int16_t* number = nullptr;        // field_int
    int32_t* long_number = nullptr;   // field_long
    uint16_t* part1 = nullptr;        // field_date: month; field_time: hour
    uint16_t* part2 = nullptr;        // field_date: day; field_time: minutes
    uint16_t* part3 = nullptr;        // field_date: year since 1900, shown and typed as two digits (below)
    const char* help_file = nullptr;  // null: F1 does nothing
    const char* help_key = nullptr;
    // A text that holds a number (an appointment's length) is edited as a number field is: the first
    // character typed before the cursor moves replaces the whole text.
    bool holds_number = false;
};

// Two-digit years, the one rule every date field and date check uses.  A year is the number of years
// since 1900 (0..199, 1900-2099).  It is shown as two digits, year mod 100; typed digits yy mean 19yy
// for 70-99 and 20yy for 00-69; a year whose two digits were left as shown keeps its century, so 1905
// shown as "05" and accepted unchanged stays 1905.
//   two_digit_year(126) == 26     year_from_two_digits(26) == 126     year_from_two_digits(88) == 88
//   year_after_edit(5, 5) == 5    year_after_edit(5, 6) == 106
// (Inline, so the store, which keeps the dates, uses it without the screen library.)
inline int two_digit_year(int year) { return ((year % 100) + 100) % 100; }
inline int year_from_two_digits(int yy) { return yy >= 70 ? yy : yy + 100; }
inline int year_after_edit(int year, int typed_yy) {
    return typed_yy == two_digit_year(year) ? year : year_from_two_digits(typed_yy);
}

// The widest field any program edits, plus its terminator.
inline constexpr int edit_buffer_size = 82;

// edit 0: show the value and return.  edit 1: edit it and return the key that ended the edit (its
// character, or its scan code when it has none); the value is converted back in every case.  A type
// above 4 gives -1.  `typed` is a key word already typed (the key that opened a form), taken first.
//
// In a number field (and a text that holds a number) the first character typed while the cursor has
// not moved replaces the whole text, so "1" is one; Left, Right, Home, End, Del, Backspace or Ins
// first edit the text in place.  Past the last cell typed characters are dropped with one beep, so a
// paste longer than the field keeps its start.
int edit_field(display& d, const field_desc& f, int edit, uint8_t attr, uint8_t help_attr, uint16_t typed = 0);

// The configuration program's line editor: edits text in place (its length is the field's) and returns
// 0 Enter, 1 Down, 2 Up, 3 Escape or Ctrl+C, -2..-10 for F2..F10, scan code - 256 for keys above 127.
// type: 0 text, 1 and 2 numbers, 3 time (hh:mm), 4 date (mm/dd/yy).  Numbers and the last cell as in
// edit_field: the first character typed replaces a number whole, and none is typed past the end.
int edit_line(display& d, int row, int col, uint8_t attr, int type, char* text, const char* help_key,
              const char* help_file, uint8_t help_attr);

}  // namespace screen
