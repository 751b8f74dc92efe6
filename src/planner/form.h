// The shapes every dialog of the planner is built from: a form as a table of steps run by one loop,
// and a day of the cache pinned for as long as a dialog holds pointers into it.
#pragma once

#include <exception>
#include <functional>
#include <span>

#include "planner/planner.h"
#include "screen/field.h"

namespace planner {

// Where a step leads: another step's index, or one of these.
inline constexpr int form_done = -1;     // the form ends, what was typed is taken
inline constexpr int form_cancel = -2;   // the form ends, nothing is taken
inline constexpr int form_confirm = -3;  // "msg4": Y ends the form, N goes back to its first step

// One field of a form.  After its edit the check (if any) sees the key that ended it; a false check
// shows the message (if any) and edits the same field again.  Otherwise Up, Escape or any other key
// leads to the step named.
struct form_step {
    screen::field_desc field;
    std::function<bool(int key)> check;
    const char* message = nullptr;
    int on_up = 0, on_enter = 0, on_esc = form_done;
};

// Shows every field of a form without editing it.
void show_form(planner& p, std::span<const form_step> steps, uint8_t attr);
// Edits from step `first` until a step leads to form_done or form_cancel, which it returns.  `typed`
// is a key word already typed, taken by the first field.
int run_form(planner& p, std::span<const form_step> steps, uint8_t attr, int first = 0, uint16_t typed = 0);

// Runs `then` when the scope is left by an exception: a form ended by a signal or a closed terminal
// in the middle of its edits.
class on_cut_short {
public:
    explicit on_cut_short(std::function<void()> then) : then_(std::move(then)) {}
    ~on_cut_short() {
        if (std::uncaught_exceptions() > unwinding_) then_();
    }
    on_cut_short(const on_cut_short&) = delete;
    on_cut_short& operator=(const on_cut_short&) = delete;

private:
    std::function<void()> then_;
    int unwinding_ = std::uncaught_exceptions();
};

// A day held in the cache: pinned when made, unpinned on every way out.  Pins do not nest, so a
// drawing that unpins the day on the way is followed by repin().
class day_pin {
public:
    day_pin(store::appointment_store& s, int month, int day, int year) : s_(&s), m_(month), d_(day), y_(year) {
        repin();
    }
    ~day_pin() { release(); }
    day_pin(const day_pin&) = delete;
    day_pin& operator=(const day_pin&) = delete;
    void repin() {
        s_->pin_day(m_, d_, y_);
        held_ = true;
    }
    void release() {
        if (held_) s_->unpin_day(m_, d_, y_);
        held_ = false;
    }

private:
    store::appointment_store* s_;
    int m_, d_, y_;
    bool held_ = false;
};

}  // namespace planner
