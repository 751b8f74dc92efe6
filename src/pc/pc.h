// The virtual PC: what the programs believe they run on.
//
// One machine holds text video memory for both adapters, the BIOS data area as real bytes, 640 KiB of
// conventional memory, the 256-entry interrupt vector table, a few I/O ports (interrupt controller,
// keyboard, speaker, CGA status), the keyboard controller and the DOS state.  It knows nothing of Linux
// terminals: a `platform` binds it to the world (the terminal host, or the headless test machine).
//
// Hardware interrupts (timer 08h, keyboard 09h) are delivered only inside the pump, which runs when a
// program waits: reading a key, asking whether one is ready, waiting for ticks, releasing its time slice.
// A handler may wait too; the pump then runs nested and ticks and keys keep arriving.
#pragma once

// One header a topic; this one brings them all.
#include "pc/bios_data.h"  // fixed addresses, shift bits, ports
#include "pc/clock.h"      // time sources, dates and ticks
#include "pc/cpu.h"        // registers, handlers, far pointers
#include "pc/dos.h"        // the DOS state
#include "pc/keys.h"       // the key table and key names
#include "pc/machine.h"    // the machine and its pump
#include "pc/platform.h"   // what binds a machine to the world
