// The machine's own handlers: BIOS timer (08h), keyboard (09h), video (10h), disk (13h), keyboard
// services (16h), print screen (05h), Ctrl-Break (1Bh), and the DOS vectors 23h, 24h, 28h, 2Fh.
#pragma once

namespace pc {
class machine;
void install_bios(machine& m);
}  // namespace pc
