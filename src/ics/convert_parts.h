// What the two directions of the conversion share: the record's texts as strings, civil dates of any
// year, local wall times and the hex form of texts that readers would trim.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ics/dated_record.h"
#include "store/calendar.h"
#include "store/record_rules.h"

namespace ics::detail {

constexpr int appointment_field = 40;
constexpr int reminder_field = 35;
constexpr int most_quarters = 60;
constexpr int32_t epoch_day_number = 719528;  // 1 January 1970

// strnlen stops at 40, so a field without a zero byte is still read within its bounds.
inline std::string text_of(const std::array<char, 41>& field) {
    return std::string(field.data(), strnlen(field.data(), 40));
}
// Clearing first removes what a longer earlier text left behind; at most 40 bytes are copied, so
// the last byte stays zero.
inline void set_text(std::array<char, 41>& field, const std::string& text) {
    field.fill(0);
    std::memcpy(field.data(), text.data(), strnlen(text.data(), std::min<size_t>(text.size(), 40)));
}

// Days since 1 January 1970 of a proleptic Gregorian date, for any year.
inline int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Years are counted from March, so January is month 10 of the year before and a leap day falls
    // at the end. For 1 January 1970: era 4, yoe 369, doy 306, which sum to 719468 and give 0.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

struct wall {
    int year4 = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t day_number() const { return static_cast<int32_t>(days_from_civil(year4, month, day) + epoch_day_number); }
    bool in_range() const { return year4 >= 1900 && year4 <= 1900 + store::last_year; }
    // Subtracts 1900 without a check, so in_range() has to hold for the result to be a date the
    // store covers.
    record_date date() const { return {month, day, year4 - 1900}; }
};

inline wall wall_of_day_number(int32_t n, int minutes) {
    // Hours past 23 carry into the following days: 1530 minutes (hour 25, half past) become the
    // next day at 01:30.
    n += minutes / 1440;
    int m = 1, d = 1, y = 0;
    store::day_number_to_date(n, m, d, y);
    return {1900 + y, m, d, minutes % 1440 / 60, minutes % 60, 0};
}

inline bool padded(const std::string& s) { return !s.empty() && (s.front() == ' ' || s.back() == ' '); }
// A text less its trailing blanks, as it is shown.
inline std::string shown(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }
inline std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}
inline std::string hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        // char may be signed; without the cast a byte above 127 would give a negative index into
        // digits.
        auto b = static_cast<uint8_t>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
inline std::optional<std::string> unhex(std::string_view s) {
    // 80 digits make 40 bytes, the most a text field takes. Lower-case digits are refused below,
    // since hex writes capitals.
    if (s.size() % 2 || s.size() > 80) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < s.size(); i += 2) {
        auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        int hi = digit(s[i]), lo = digit(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

}  // namespace ics::detail
