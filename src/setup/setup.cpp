// One run of setup from the first page to the last, and the habits its pages share.
#include "setup/setup.h"

#include "pc/keys.h"
#include "screen/field.h"
#include "screen/help.h"
#include "screen/window.h"
#include "setup/install.h"
#include "setup/session.h"

namespace setup {

// The services are kept by reference, so the caller's drive_services must outlive the session.
session::session(pc::machine& m, const drive_services& ds) : d(m), drives(ds) {}

// Undoes run_setup's preparation: the box on top closes before the screen under it, then the
// pushed cursor is popped. The output is written after that, so that restoring the screen cannot
// cover it.
void session::leave(int code, std::string_view output) {
    if (inner) screen::window_close(d, *inner);
    screen::window_close(d, full);
    d.pop_cursor();
    if (!output.empty()) d.machine().write_output(pc::output_stream::standard_output, output);
    d.show_cursor();
    d.machine().exit_program(code);
}

void session::lines(int row, int col, std::initializer_list<std::string_view> text) {
    for (std::string_view line : text) d.put_string(row++, col, normal, line);
}

bool session::yes_no(int row, int col, char default_answer) {
    // One character and its terminator, edited in place by the field of width 1.
    char answer[2] = {default_answer, 0};
    screen::field_desc f{.row = row, .col = col, .width = 1, .type = screen::field_text, .text = answer};
    if (screen::edit_field(d, f, 1, normal, normal) == pc::ascii::esc) leave(9);
    // Anything but N or n counts as yes, a blank included.
    return answer[0] != 'N' && answer[0] != 'n';
}

bool session::message(std::string_view line1, std::string_view line2, bool yes_no_question) {
    return screen::message_box(d, line1, line2, yes_no_question ? 1 : 0, screen::message_colouring::setup) == 1;
}

void run_setup(pc::machine& m, const drive_services& drives) {
    session s(m, drives);
    s.d.video_init(0xFF);
    // The attributes are read after video_init, and the window takes its colours from them; the
    // screen is saved before the first page draws over it.
    s.normal = s.d.default_attrs()[7];
    screen::window_init(s.full, 0, 0, screen::box_single, pc::screen_rows, pc::screen_columns, s.normal, s.normal);
    s.d.push_cursor();
    s.d.hide_cursor();
    screen::window_save(s.d, s.full);
    s.startup_dir = drives.current_directory();

    welcome_pages(s);
    owner_information(s);
    settle_drives(s);
    // A false answer asks for the directory again; a path that cannot be used ends the program
    // inside create_directory.
    while (!create_directory(s, directory_question(s))) {}
    copy_files(s);
    explanation_page(s);
    autoexec_step(s);
    closing_page(s);
}

}  // namespace setup
