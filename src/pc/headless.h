// The headless test machine: a PC with a virtual clock and a scripted keyboard, whose screen a test
// reads back as text.
//
// Time moves only when the program waits, and only as the test lets it: each wait of the program takes
// one step of the script (a key stroke, one tick of an `advance`, a `then` callback); a wait for ticks
// with an empty script lets one tick pass.  When the program waits for a key or releases its time slice
// and the script is empty, the hook set with `on_wait` is called; with no hook, or a hook that gives the
// program nothing, the run ends with a test_failure naming what the program waited for.  Never a hang.
//
//     pc::headless h;
//     h.set_clock(2026, 12, 22, 9, 29, 55);
//     h.key("F1").type("hello").key("Esc");
//     h.on_wait([](pc::headless& t, const pc::wait_info&) { t.stop(); });
//     auto result = h.run([](pc::machine& m) { program(m); });
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "pc/pc.h"

namespace pc {

// The run cannot go on as the test wrote it.
class test_failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct tone_event {
    int64_t tick;  // virtual ticks since the run's clock was set
    bool on;
    unsigned hz;
    bool new_tone;
    friend bool operator==(const tone_event&, const tone_event&) = default;
};

class headless final : public platform {
public:
    // Starts at 22 December 2026, 09:00:00 unless the test sets the clock.
    explicit headless(const machine_config& cfg = {});
    ~headless() override;

    pc::machine& machine() { return *machine_; }
    const pc::machine& machine() const { return *machine_; }

    // The virtual clock.  Setting it also sets the BIOS tick count.
    void set_clock(int year, int month, int day, int hour, int minute, int second = 0);
    void set_clock_tick(int year, int month, int day, uint32_t tick);
    // Ticks that have passed since the clock was last set.
    int64_t ticks_passed() const { return ticks_passed_; }
    // The time of day moves by this many seconds, as at a change to or from summer time: the clock is
    // not set (a monotonic clock and the ticks owed go on as they were).
    void shift_local_clock(int seconds);

    // Files the program follows: with follow_files(true) the machine says it can follow them, and
    // touch_files tells it that another program changed one.
    void follow_files(bool on) { follow_files_ = on; }
    void touch_files() { machine_->note_files_changed(); }
    const std::vector<std::string>& followed_files() const { return followed_; }

    // The script, taken one step per wait of the program.  Unknown key names throw test_failure.
    headless& key(std::string_view name);
    headless& keys(std::initializer_list<std::string_view> names);
    headless& key_word(uint16_t word);
    headless& stroke(const key_stroke& k);
    headless& type(std::string_view utf8);
    headless& advance(int64_t ticks);
    headless& then(std::function<void(headless&)> step);
    headless& end_run();  // the run stops at this step
    bool script_empty() const { return script_.empty(); }

    void on_wait(std::function<void(headless&, const wait_info&)> hook) { hook_ = std::move(hook); }
    [[noreturn]] void stop();
    // Waits that may rest take that many ticks of an `advance` at once, as the terminal host sleeps
    // through them (off by default: each wait takes one tick).
    void take_rests(bool on) { take_rests_ = on; }
    // A run that lets more virtual time pass than this fails (default: 2 hours).
    void set_tick_limit(int64_t ticks) { tick_limit_ = ticks; }

    struct run_result {
        std::optional<int> exit_status;  // set when the program ended through exit_program
        bool stopped = false;            // the test stopped it
    };
    run_result run(const std::function<void(pc::machine&)>& program);

    // What the program sent out.
    const std::string& standard_output() const { return stdout_; }
    const std::string& standard_error() const { return stderr_; }
    int bells() const { return bells_; }
    const std::vector<tone_event>& tones() const { return tones_; }
    int presents() const { return presents_; }

    // The displayed page as text: each cell's glyph in UTF-8.
    std::string text(int row, int col, int width) const;
    std::string row_text(int row) const { return text(row, 0, screen_columns); }
    std::vector<std::string> screen() const;
    uint8_t attr(int row, int col) const { return static_cast<uint8_t>(machine_->cell(row, col) >> 8); }
    // Compare against golden text (UTF-8 rows); "" when equal, else a readable account of every
    // difference.  compare_screen pads rows to 80 columns and the screen to 25 rows with blanks.
    std::string compare_text(int row, int col, const std::vector<std::string>& golden) const;
    std::string compare_screen(const std::vector<std::string>& golden) const;
    // Attributes by a legend: each character of a golden row stands for an attribute; characters the
    // legend does not name are not compared.
    std::string compare_attrs(int row, int col, const std::vector<std::string>& golden,
                              const std::map<char32_t, uint8_t>& legend) const;

    // platform
    clock_reading now() override;
    int64_t monotonic_ms() override { return monotonic_ticks_ * 65536 * 1000 / timer_input_hz; }
    bool watch_files(const std::string& dir, const std::vector<std::string>& names) override;
    void present(const pc::machine&) override { ++presents_; }
    void wait(pc::machine& m, const wait_info& w) override;
    void poll_input(pc::machine& m) override;
    void speaker(bool on, unsigned hz, bool new_tone) override { tones_.push_back({ticks_passed_, on, hz, new_tone}); }
    void console_output(uint8_t ch) override { bells_ += ch == 7; }
    void write_output(output_stream s, std::string_view bytes) override;

private:
    struct advance_step {
        int64_t ticks;
    };
    struct stop_step {};
    using step = std::variant<key_stroke, advance_step, std::function<void(headless&)>, stop_step>;

    headless& push(step s);
    void tick();
    void take_step(pc::machine& m, int rest_ticks);
    std::string describe_wait(const wait_info& w) const;

    int64_t clock_ = 0;  // absolute tick: days since 1970 x ticks_per_day + tick
    int64_t ticks_passed_ = 0;
    int64_t monotonic_ticks_ = 0;  // every tick that passed, never set back
    bool follow_files_ = false;
    std::vector<std::string> followed_;
    int64_t tick_limit_ = 2LL * 3600 * 182 / 10;
    std::unique_ptr<pc::machine> machine_;
    std::deque<step> script_;
    uint64_t changes_ = 0;  // script steps added and clock settings, so a hook that does nothing is seen
    int64_t polls_without_wait_ = 0;
    bool take_rests_ = false;
    std::function<void(headless&, const wait_info&)> hook_;

    std::string stdout_, stderr_;
    int bells_ = 0;
    int presents_ = 0;
    std::vector<tone_event> tones_;
};

}  // namespace pc
