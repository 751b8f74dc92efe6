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
                         // a journal of another file set aside, "msg35" a journal in the way; "msg7" a
                         // typed date that is no date
    std::string file;    // the file it concerns (the journal's new name for "msg34")
    std::string dates;   // "msg29", "msg30": the days not saved ("12/22/2026 and one other day")
    std::string reason;  // "msg29", "msg30": why the disk refused them ("the disk is full"); "msg35"
                         // what is wrong with the journal
};

// The name of the file a notice concerns, without its directory: what a box has room for.
inline std::string file_name(const notice& n) { return n.file.substr(n.file.rfind('/') + 1); }

// Where a store's notices go; an empty sink drops them.
using notice_sink = std::function<void(const notice&)>;

}  // namespace store
