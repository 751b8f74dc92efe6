// What the store has to tell its user, handed out as it happens: a message of the help file and what
// it concerns.  The store draws nothing: a program with a screen shows the message in a help box
// (row 3, column 1, the Help Box colour), klics prints it.
#pragma once

#include <functional>
#include <string>

namespace store {

struct notice {
    std::string key;     // the help file's message: "msg24" a day is full, "msg25" the directory is
                         // full, "msg27" the file cannot be opened, "msg28" nor created, "msg29" and
                         // "msg30" changes not saved, "msg31" another program holds the file; "msg34"
                         // a journal of another file set aside (file: its new name), "msg35" a journal
                         // in the way (file: its name, reason: what is wrong); "msg7" a typed date that
                         // is no date; "yearsmoved" past dates moved to their year files (dates, and
                         // file: the year files), "yearfile" a year file left out (file, and reason:
                         // "is damaged", "cannot be read")
    std::string file;    // the file it concerns
    std::string dates;   // "msg29", "msg30": the days not saved ("12/22/2026 and one other day")
    std::string reason;  // "msg29", "msg30": why the disk refused them ("the disk is full")
};

// Where a store's notices go; an empty sink drops them.
using notice_sink = std::function<void(const notice&)>;

}  // namespace store
