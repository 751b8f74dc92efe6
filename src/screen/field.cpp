/*
 * Edits one value on one screen line, in two ways. edit_field turns a typed value into text, edits
 * that copy and converts it back when an ending key arrives, while edit_line changes the caller's
 * characters directly. Both loops read a key, change the text and cursor, hold the cursor inside
 * the field and redraw, and both leave whole-number replacement and the full-field beep to
 * typing_rules. The cursor shape is pushed before the loop and popped after it, so a new way out
 * of either loop must still reach the pop.
 */
#include "screen/field.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "pc/keys.h"
#include "screen/help.h"

namespace screen {
namespace {

constexpr uint16_t shape_insert = 0x0407;
constexpr uint16_t shape_overwrite = 0x0007;

// A date or time as both the editor and the finished field show it: two digits a part, so the field
// keeps its eight or five columns whatever a part holds.
std::string parts_text(const field_desc& f) {
    char buf[16];
    if (f.type == field_date)
        std::snprintf(buf, sizeof buf, "%02u/%02u/%02u", static_cast<unsigned>(*f.part1 % 100),
                      static_cast<unsigned>(*f.part2 % 100), static_cast<unsigned>(two_digit_year(*f.part3)));
    else
        std::snprintf(buf, sizeof buf, "%02u:%02u", static_cast<unsigned>(*f.part1 % 100),
                      static_cast<unsigned>(*f.part2 % 100));
    return buf;
}

// A number or text in its field: left-aligned while it is edited, numbers right-aligned once done.
std::string value_text(const field_desc& f, bool editing) {
    if (f.type == field_date || f.type == field_time) return parts_text(f);
    char buf[edit_buffer_size + 32];
    // Held to 0..81 so that the padded text and its NUL fit buf whatever width the caller gives.
    int width = std::min(std::max(f.width, 0), edit_buffer_size - 1);
    if (f.type == field_text) {
        if (!editing) return f.text ? f.text : "";
        std::snprintf(buf, sizeof buf, "%-*.*s", width, width, f.text ? f.text : "");
    } else {
        long v = f.type == field_int ? (f.number ? *f.number : 0) : (f.long_number ? *f.long_number : 0);
        // In a field of 5, 42 is followed by three blanks while edited and preceded by them once
        // done. The width is only a minimum to snprintf, so the resize below brings the edited
        // text to exactly the field's cells.
        std::snprintf(buf, sizeof buf, editing ? "%-*ld" : "%*ld", width, v);
    }
    std::string s = buf;
    if (editing) s.resize(static_cast<size_t>(width), ' ');
    return s;
}

// Stores what the text converts to; what does not convert leaves the value as it was.
void convert_back(const field_desc& f, const std::string& s) {
    switch (f.type) {
    // The padding blanks and the NUL go back too, which is why f.text needs width + 1 bytes.
    case field_text: std::memcpy(f.text, s.c_str(), s.size() + 1); break;
    case field_int: {
        int v;
        // sscanf skips leading blanks and stops at the first character that cannot belong to the
        // number. A field of blanks converts nothing, so the old number stays.
        if (std::sscanf(s.c_str(), "%d", &v) == 1) *f.number = static_cast<int16_t>(v);
        break;
    }
    case field_long: {
        long v;
        if (std::sscanf(s.c_str(), "%ld", &v) == 1) *f.long_number = static_cast<int32_t>(v);
        break;
    }
    case field_date: {
        int a, b, c;
        int n = std::sscanf(s.c_str(), "%d/%d/%d", &a, &b, &c);
        if (n >= 1) *f.part1 = static_cast<uint16_t>(a);
        if (n >= 2) *f.part2 = static_cast<uint16_t>(b);
        // The stored year is needed to tell an untouched century from typed digits: 195 shows as
        // 95 and stays 195 if left alone, but typing 96 gives 96, the year 1996.
        if (n >= 3 && c >= 0 && c <= 99) *f.part3 = static_cast<uint16_t>(year_after_edit(*f.part3, c));
        break;
    }
    default: {
        int a, b;
        int n = std::sscanf(s.c_str(), "%d:%d", &a, &b);
        if (n >= 1) *f.part1 = static_cast<uint16_t>(a);
        if (n >= 2) *f.part2 = static_cast<uint16_t>(b);
        break;
    }
    }
}

bool accepted(int type, int ch) {
    if (type == field_text) return true;
    // strchr also finds the terminating NUL, so ch is tested first to keep 0 from passing as a
    // number character.
    if (type == field_int || type == field_long) return ch && std::strchr(" 0123456789+-", ch);
    return ch >= '0' && ch <= '9';
}

// What typing does beyond putting a character: a number whose cursor has not moved yet is replaced
// whole by the first character typed, and past the last cell characters are dropped with one beep.
class typing_rules {
public:
    explicit typing_rules(bool number) : replace_whole_(number) {}
    // Before a character goes into text[0..last] at pos: false when it is dropped.
    bool before_put(display& d, char* text, int& pos, int last) {
        // With 120 in the field, typing 7 first gives 7 and not 720. The caller's pos is moved to
        // 0 here, so the character must be stored at the pos this call leaves behind.
        if (replace_whole_) {
            for (int i = 0; i <= last; ++i) text[i] = ' ';
            pos = 0;
            replace_whole_ = false;
        }
        if (!full_) return true;
        if (!told_) d.beep();
        told_ = true;
        return false;
    }
    // Takes the cell just written, not the cursor: the editors clamp the cursor back to the last
    // cell, so its position alone cannot tell a cell that was filled from one merely reached with
    // End.
    void after_put(int put_at, int last) { full_ = put_at >= last; }
    // Any editing key but a typed character: the text is edited in place from here on.
    void edited() { replace_whole_ = full_ = told_ = false; }

private:
    bool replace_whole_;
    bool full_ = false;  // the last cell was just typed: the next character has no room
    // Set once the beep for a full field has sounded, so the rest of a long paste is dropped in
    // silence until an editing key clears it.
    bool told_ = false;
};

// Characters from `from` on move one place left and a blank enters at `last`.
void close_up(std::string& s, int from, int last) {
    // When from equals last nothing moves and the last cell is simply blanked.
    for (int i = from; i < last; ++i) s[static_cast<size_t>(i)] = s[static_cast<size_t>(i + 1)];
    s[static_cast<size_t>(last)] = ' ';
}

}  // namespace

int edit_field(display& d, const field_desc& f, int edit, uint8_t attr, uint8_t help_attr, uint16_t typed) {
    if (f.type < field_text || f.type > field_time) return -1;
    if (!edit) {
        d.put_string(f.row, f.col, attr, value_text(f, false));
        return 0;
    }
    bool dated = f.type == field_date || f.type == field_time;
    // Index of the last cell: 7 for mm/dd/yy, 4 for hh:mm, otherwise width - 1 within the buffer
    // limit.
    int last = f.type == field_date ? 7 : f.type == field_time ? 4 : std::min(f.width, edit_buffer_size - 1) - 1;
    std::string buf = value_text(f, true);
    if (last < 0) last = 0;
    // A field of width 0 still gets one blank cell, so that indexing buf at pos and at last stays
    // in range.
    if (buf.size() <= static_cast<size_t>(last)) buf.resize(static_cast<size_t>(last) + 1, ' ');
    int pos = 0;
    bool insert = false;
    typing_rules typing(f.type == field_int || f.type == field_long || (f.type == field_text && f.holds_number));

    d.put_string(f.row, f.col, attr, buf);
    d.push_shape();
    // A program ended at this wait (a signal, the terminal gone) keeps what was typed into the field.
    struct keep_typed {
        const field_desc& f;
        const std::string& buf;
        // The count is taken on entry and compared in the destructor, so only an exception thrown
        // during this edit stores the text there; on a normal return the counts match and the
        // explicit convert_back does the work. The guard is declared after buf and so is destroyed
        // before it.
        int unwinding = std::uncaught_exceptions();
        ~keep_typed() {
            if (std::uncaught_exceptions() > unwinding) convert_back(f, buf);
        }
    } keep{f, buf};
    int result;
    for (;;) {
        d.set_cursor_rc(f.row, f.col + pos);
        d.set_cursor_shape(insert ? shape_insert : shape_overwrite);
        // The key that opened the form is consumed once; exchange leaves 0, so later rounds wait
        // for the keyboard.
        uint16_t key = typed ? std::exchange(typed, uint16_t{0}) : d.get_key();
        int ch = key & 0xFF, scan = key >> 8;
        // Escape and Ctrl+C leave by the same path as Enter, and the text is converted back for
        // them as well. A caller that wants to cancel must keep the old value itself and look at
        // the result.
        if (ch == pc::ascii::enter || ch == pc::ascii::esc || ch == pc::ascii::tab || ch == pc::ascii::ctrl_c) {
            result = ch;
            break;
        }
        if (ch == 0 &&
            (scan == pc::scan::up || scan == pc::scan::down || (scan >= pc::scan::f2 && scan <= pc::scan::f10))) {
            result = scan;
            break;
        }
        if (ch == pc::ascii::backspace) {
            // Closing up a date or time would pull digits across the separators, so these fields
            // can only be overtyped.
            if (dated) d.beep();
            else if (pos > 0) close_up(buf, --pos, last);
            typing.edited();
        } else if (ch != 0) {
            // Checked before typing_rules is asked, so a refused letter beeps without wiping a
            // number that waits to be replaced.
            if (!accepted(f.type, ch)) {
                d.beep();
            } else if (!typing.before_put(d, buf.data(), pos, last)) {
                // no room past the last cell
            } else if (insert && buf[static_cast<size_t>(last)] != ' ') {
                d.beep();  // the field is full
                // The character is dropped and insert mode ends, so the next one typed overwrites.
                insert = false;
            } else {
                // The last cell is known to be blank here, so the shift loses nothing. It runs
                // from the right end down; upwards it would copy one character over all the rest.
                if (insert)
                    for (int i = last; i > pos; --i) buf[static_cast<size_t>(i)] = buf[static_cast<size_t>(i - 1)];
                typing.after_put(pos, last);
                buf[static_cast<size_t>(pos++)] = static_cast<char>(ch);
                // Steps over the separator: after the second digit of a date pos goes from 2 to 3,
                // and after the fourth from 5 to 6.
                if ((f.type == field_date && (pos == 2 || pos == 5)) || (f.type == field_time && pos == 2)) ++pos;
            }
        } else {
            // Reading help is not an edit: a number is still replaced whole by the first character
            // typed afterwards.
            if (scan != pc::scan::f1) typing.edited();
            switch (scan) {
            case pc::scan::f1:
                if (f.help_file) {
                    d.hide_cursor();
                    help_box(d, f.help_key ? f.help_key : "", 0, 3, 0, help_attr, f.help_file);
                    d.show_cursor();
                }
                break;
            case pc::scan::home: pos = 0; break;
            case pc::scan::end: pos = last; break;
            case pc::scan::left: --pos; break;
            case pc::scan::right: ++pos; break;
            case pc::scan::ins:
                if (dated) d.beep();
                else insert = !insert;
                break;
            case pc::scan::del:
                if (dated) d.beep();
                else close_up(buf, pos, last);
                break;
            default: d.beep(); break;
            }
        }
        if (pos > last) pos = last;
        if (pos < 0) pos = 0;
        d.put_string(f.row, f.col, attr, buf);
    }
    // Converted before the final drawing, which shows the stored value; text that did not convert
    // is thus replaced on screen by the value that was kept.
    convert_back(f, buf);
    d.pop_shape();
    d.put_string(f.row, f.col, attr, value_text(f, false));
    return result;
}

int edit_line(display& d, int row, int col, uint8_t attr, int type, char* text, const char* help_key,
              const char* help_file, uint8_t help_attr) {
    // The string's length is the field's width, so the caller pads it with blanks. An empty string
    // gives -1: nothing can be stored, and the two clamps at the end of the loop bring pos back to
    // 0.
    int last = static_cast<int>(std::strlen(text)) - 1;
    d.push_shape();
    d.set_cursor_shape(shape_overwrite);
    d.set_cursor_rc(row, col);
    d.put_string(row, col, attr, text);
    int pos = 0;
    // Any value above 3 means keep editing, so each ending must give 3 or less. Changes are made
    // in the caller's text at once, and the Escape result does not undo them.
    int result = 4;
    typing_rules typing(type == 1 || type == 2);
    while (result > 3) {
        uint16_t key = d.get_key();
        int ch = key & 0xFF, scan = key >> 8;
        if (ch == pc::ascii::enter) result = 0;
        else if (ch == pc::ascii::esc || ch == pc::ascii::ctrl_c) result = 3;
        else if (ch == pc::ascii::backspace) {
            if (pos > 0 && last >= 0) {
                --pos;
                for (int i = pos; i < last; ++i) text[i] = text[i + 1];
                text[last] = ' ';
            }
            typing.edited();
        } else if (ch != 0) {
            bool store = false;
            if (type == 0) store = true;
            else if (type == 1 || type == 2) store = std::strchr(" 0123456789.+-", ch) != nullptr;
            else store = ch >= '0' && ch <= '9';
            if (!store) {
                d.beep();
            } else if (last >= 0 && typing.before_put(d, text, pos, last)) {
                typing.after_put(pos, last);
                text[std::min(pos, last)] = static_cast<char>(ch);
                ++pos;
                if ((type == 3 && pos == 2) || (type == 4 && (pos == 2 || pos == 5))) ++pos;
            }
        } else {
            if (scan != pc::scan::f1) typing.edited();
            switch (scan) {
            case pc::scan::down: result = 1; break;
            case pc::scan::up: result = 2; break;
            case pc::scan::f1: help_box(d, help_key ? help_key : "", 0, 13, 15, help_attr, help_file); break;
            case pc::scan::home: pos = 0; break;
            case pc::scan::end: pos = last; break;
            case pc::scan::left: --pos; break;
            case pc::scan::right: ++pos; break;
            default:
                // F2 gives -2 and F10 gives -10; a scan code of 132 gives 132 - 256 = -124. Other
                // keys leave result at 4 and are ignored without a beep.
                if (scan >= pc::scan::f2 && scan <= pc::scan::f10) result = -(scan - pc::scan::f1 + 1);
                else if (scan >= 128) result = scan - 256;
                break;
            }
        }
        if (pos > last) pos = last;
        if (pos < 0) pos = 0;
        d.put_string(row, col, attr, text);
        d.set_cursor_rc(row, col + pos);
    }
    d.pop_shape();
    return result;
}

}  // namespace screen
