/*
 * Runs a program in-process against a machine whose clock, keyboard and outputs are plain members.
 * run calls the program. When the program waits, machine::wait calls back into wait here, which
 * takes one script step or asks the hook, and take_step turns that step into a key press, ticks, a
 * callback or a stop. Stops and failures travel out through the program as exceptions. Virtual
 * time passes in tick, and changes_ lets wait see whether the hook did something.
 */
#include "pc/headless.h"

#include <algorithm>

#include "pc/cp437.h"

namespace pc {
namespace {

constexpr int64_t busy_poll_limit = 1'000'000;

// Not derived from std::exception, so a program that catches std::exception lets it pass on to
// run.
struct run_stopped {};

// A tick past the end of the day is held at the day's last tick, so the result never spills into
// the next date.
int64_t absolute(int year, int month, int day, uint32_t tick) {
    return days_from_civil(year, month, day) * ticks_per_day + std::min(tick, ticks_per_day - 1);
}

// Code points of a UTF-8 string, one per cell.
std::u32string cells_of(std::string_view utf8) {
    std::u32string out;
    // The loop has no step of its own: next_utf8 moves i. A sequence that does not decode becomes
    // one U+FFFD cell.
    for (size_t i = 0; i < utf8.size();) out.push_back(next_utf8(utf8, i).value_or(U'\uFFFD'));
    return out;
}

std::string hex2(uint8_t v) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[v >> 4], digits[v & 15]};
}

}  // namespace

// clock_ must hold its value before the machine is made: the machine's constructor already calls
// now() through set_clock_from_source.
headless::headless(const machine_config& cfg) : clock_(absolute(2026, 12, 22, ticks_from_time(9, 0, 0))) {
    machine_ = std::make_unique<pc::machine>(*this, cfg);
}

headless::~headless() = default;

clock_reading headless::now() {
    int64_t days = clock_ / ticks_per_day;
    return civil_from_days(days, static_cast<uint32_t>(clock_ - days * ticks_per_day));
}

void headless::set_clock(int year, int month, int day, int hour, int minute, int second) {
    set_clock_tick(year, month, day, ticks_from_time(hour, minute, second));
}

void headless::set_clock_tick(int year, int month, int day, uint32_t tick) {
    // clock_ comes first because set_clock_from_source reads it back through now(). Clearing
    // ticks_passed_ starts the tick limit afresh, while monotonic_ticks_ runs on.
    clock_ = absolute(year, month, day, tick);
    ticks_passed_ = 0;
    ++changes_;
    machine_->set_clock_from_source();
    machine_->note_clock_set();
}

void headless::shift_local_clock(int seconds) {
    // The sign is applied after the conversion because ticks_from_time clamps negative times to 0.
    // The machine finds the jump at its next sync_clock: 5 seconds forward, about 91 ticks, is
    // caught up tick by tick, while an hour exceeds max_catch_up and resets the count.
    clock_ += static_cast<int64_t>(ticks_from_time(0, 0, seconds < 0 ? -seconds : seconds)) * (seconds < 0 ? -1 : 1);
    ++changes_;
}

bool headless::watch_files(const std::string& dir, const std::vector<std::string>& names) {
    if (!follow_files_) return false;
    for (const std::string& n : names) followed_.push_back(dir + "/" + n);
    return true;
}

headless& headless::push(step s) {
    script_.push_back(std::move(s));
    ++changes_;
    return *this;
}

headless& headless::key(std::string_view name) {
    std::optional<key_stroke> k = key_from_name(name);
    // Thrown while the script is being written, not when the program reaches the step.
    if (!k) throw test_failure("no key is named \"" + std::string(name) + "\"");
    return push(*k);
}

headless& headless::keys(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) key(n);
    return *this;
}

headless& headless::key_word(uint16_t word) { return push(key_for_word(word)); }
headless& headless::stroke(const key_stroke& k) { return push(k); }

headless& headless::type(std::string_view utf8) {
    // One stroke, and so one wait of the program, for each code page 437 character; key_for_char
    // adds the Shift a capital needs.
    for (char ch : utf8_to_cp437(utf8)) push(key_for_char(static_cast<uint8_t>(ch)));
    return *this;
}

headless& headless::advance(int64_t ticks) {
    // Zero or fewer ticks add no step and leave changes_ alone, so a hook that does just this
    // counts as having done nothing.
    if (ticks > 0) push(advance_step{ticks});
    return *this;
}

headless& headless::then(std::function<void(headless&)> fn) { return push(std::move(fn)); }
headless& headless::end_run() { return push(stop_step{}); }

void headless::stop() { throw run_stopped{}; }

// A plain return gives neither a status nor stopped. A test_failure is not caught here and reaches
// the test. The machine, script and collected output are kept, so a second run goes on from where
// the first left them.
headless::run_result headless::run(const std::function<void(pc::machine&)>& program) {
    try {
        program(*machine_);
        return {};
    } catch (const program_exit& e) {
        return {e.status, false};
    } catch (const run_stopped&) {
        return {std::nullopt, true};
    }
}

void headless::tick() {
    ++clock_;
    ++monotonic_ticks_;
    // With the default limit of 2 x 3600 x 182 / 10 = 131040, tick 131041 since the clock was last
    // set throws.
    if (++ticks_passed_ > tick_limit_)
        throw test_failure("the virtual clock ran past the test's limit of " + std::to_string(tick_limit_) +
                           " ticks: the program never waits for input");
}

void headless::take_step(pc::machine& m, int rest_ticks) {
    step& s = script_.front();
    if (auto* k = std::get_if<key_stroke>(&s)) {
        // Copied out first, since the pop destroys the step that s and k point into.
        key_stroke stroke = *k;
        script_.pop_front();
        m.press_key(stroke);
    } else if (auto* a = std::get_if<advance_step>(&s)) {
        // With take_rests, an advance of 50 met by waits that may rest 20 ticks passes 20, 20 and
        // 10; without it, 50 waits pass one tick each.
        int64_t n = std::min<int64_t>(take_rests_ ? std::max(rest_ticks, 1) : 1, a->ticks);
        if ((a->ticks -= n) <= 0) script_.pop_front();
        for (int64_t i = 0; i < n; ++i) tick();
    } else if (auto* fn = std::get_if<std::function<void(headless&)>>(&s)) {
        // Moved out and popped before the call, because the callback may push steps itself. Those
        // go to the back, behind the steps already scripted.
        std::function<void(headless&)> f = std::move(*fn);
        script_.pop_front();
        f(*this);
    } else {
        // Popped before the throw, so a later run does not meet the same stop again.
        script_.pop_front();
        stop();
    }
}

std::string headless::describe_wait(const wait_info& w) const {
    std::string s = "the program waits for " + std::string(w.what.empty() ? "input" : w.what) + " (pump depth " +
                    std::to_string(machine_->pump_depth()) + ") and the script is empty;" + " the screen:\n";
    for (const std::string& row : screen()) s += "|" + row + "|\n";
    return s;
}

void headless::wait(pc::machine& m, const wait_info& w) {
    polls_without_wait_ = 0;
    // A wait for ticks never asks the hook: with an empty script it falls through to the single
    // tick below.
    if (script_.empty() && w.kind != wait_kind::ticks) {
        if (!hook_) throw test_failure(describe_wait(w));
        uint64_t before = changes_;
        hook_(*this, w);
        // A hook that calls stop() never gets here. One that returns must have moved changes_, by
        // a script step or a clock change, or the program would wait forever.
        if (changes_ == before)
            throw test_failure("the wait hook gave the program nothing to go on: " + describe_wait(w));
        if (script_.empty()) return;  // the hook set the clock
    }
    if (script_.empty()) {
        tick();  // a wait for ticks: let one pass
        return;
    }
    take_step(m, w.rest_ticks);
}

void headless::poll_input(pc::machine&) {
    // Polling takes no script step and passes no time, so a program that just polls would never
    // see a key. The count starts again at each wait.
    if (++polls_without_wait_ > busy_poll_limit)
        throw test_failure("the program asks for keys a million times without ever waiting: a busy loop");
}

void headless::write_output(output_stream s, std::string_view bytes) {
    (s == output_stream::standard_output ? stdout_ : stderr_).append(bytes);
}

std::string headless::text(int row, int col, int width) const {
    std::string out;
    for (int c = col; c < col + width; ++c) append_utf8(out, cp437_glyph(static_cast<uint8_t>(machine_->cell(row, c))));
    return out;
}

std::vector<std::string> headless::screen() const {
    std::vector<std::string> rows;
    for (int r = 0; r < screen_rows; ++r) rows.push_back(row_text(r));
    return rows;
}

std::string headless::compare_text(int row, int col, const std::vector<std::string>& golden) const {
    std::string diff;
    for (size_t i = 0; i < golden.size(); ++i) {
        int r = row + static_cast<int>(i);
        std::u32string want = cells_of(golden[i]);
        // The width is counted in code points, not bytes, so a box-drawing character of three
        // UTF-8 bytes still covers one column.
        std::string got = text(r, col, static_cast<int>(want.size()));
        if (cells_of(got) != want)
            diff += "row " + std::to_string(r) + ", column " + std::to_string(col) + ":\n  expected |" + golden[i] +
                    "|\n  actual   |" + got + "|\n";
    }
    return diff;
}

std::string headless::compare_screen(const std::vector<std::string>& golden) const {
    std::vector<std::string> padded(screen_rows, std::string(screen_columns, ' '));
    for (size_t i = 0; i < golden.size() && i < padded.size(); ++i) {
        size_t cells = cells_of(golden[i]).size();
        // Padding is by cells too: "Hi" gets 78 blanks. Rows past the last screen row are not
        // compared, but the message below keeps the result from being empty.
        padded[i] = golden[i] + std::string(cells < screen_columns ? screen_columns - cells : 0, ' ');
    }
    std::string diff = golden.size() > screen_rows ? "the golden screen has more than 25 rows\n" : "";
    return diff + compare_text(0, 0, padded);
}

std::string headless::compare_attrs(int row, int col, const std::vector<std::string>& golden,
                                    const std::map<char32_t, uint8_t>& legend) const {
    std::string diff;
    for (size_t i = 0; i < golden.size(); ++i) {
        int r = row + static_cast<int>(i);
        std::u32string want = cells_of(golden[i]);
        for (size_t k = 0; k < want.size(); ++k) {
            auto it = legend.find(want[k]);
            int c = col + static_cast<int>(k);
            if (it == legend.end() || attr(r, c) == it->second) continue;
            diff += "row " + std::to_string(r) + ", column " + std::to_string(c) + ": attribute " + hex2(attr(r, c)) +
                    ", expected " + hex2(it->second) + "\n";
        }
    }
    return diff;
}

}  // namespace pc
