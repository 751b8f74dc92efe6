// One run of setup from the first page to the last.
#include "setup/setup.h"

#include "screen/window.h"
#include "setup/install.h"
#include "setup/session.h"

namespace setup {

void run_setup(pc::machine& m, const drive_services& drives) {
    session s(m, drives);
    s.d.video_init(0xFF);
    s.normal = s.d.default_attrs()[7];
    screen::window_init(s.full, 0, 0, screen::box_single, pc::screen_rows, pc::screen_columns, s.normal, s.normal);
    s.d.push_cursor();
    s.d.hide_cursor();
    screen::window_save(s.d, s.full);
    s.startup_dir = drives.current_directory();

    welcome_pages(s);
    owner_information(s);
    settle_drives(s);
    while (!create_directory(s, directory_question(s))) {
    }
    copy_files(s);
    explanation_page(s);
    autoexec_step(s);
    closing_page(s);
}

}  // namespace setup
