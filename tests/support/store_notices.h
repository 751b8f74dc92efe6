// The store's notices shown as the programs show them: a help box at row 3, column 1.
#pragma once

#include <cstdint>

#include "screen/help.h"
#include "store/notice.h"

namespace test {

inline store::notice_sink shown_on(screen::display& d, const char* help_path, uint8_t attr) {
    return [&d, help_path, attr](const store::notice& n) {
        const screen::help_fill fill[] = {{"{date}", n.dates}, {"{reason}", n.reason}, {"{file}", n.file}};
        screen::help_box(d, n.key, 0, 3, 1, attr, help_path, fill);
    };
}

}  // namespace test
