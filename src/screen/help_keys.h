// Every help file key the planner and the configuration program look up, with the prompt each is
// shown with and where its box opens.  The delivered klhelp.idx must hold them all.
#pragma once

#include <string_view>

namespace screen {

enum class help_prompt { any_key, yes_no };

// Every key by name, so that a misspelt key does not compile.
namespace help_key {
// clang-format off
inline constexpr char msg1[] = "msg1";
inline constexpr char msg2[] = "msg2";
inline constexpr char msg3[] = "msg3";
inline constexpr char msg4[] = "msg4";
inline constexpr char msg5[] = "msg5";
inline constexpr char msg6[] = "msg6";
inline constexpr char msg7[] = "msg7";
inline constexpr char msg8[] = "msg8";
inline constexpr char msg9[] = "msg9";
inline constexpr char msg13[] = "msg13";
inline constexpr char msg14[] = "msg14";
inline constexpr char msg15[] = "msg15";
inline constexpr char msg16[] = "msg16";
inline constexpr char msg17[] = "msg17";
inline constexpr char msg18[] = "msg18";
inline constexpr char msg19[] = "msg19";
inline constexpr char msg20[] = "msg20";
inline constexpr char msg21[] = "msg21";
inline constexpr char msg22[] = "msg22";
inline constexpr char msg23[] = "msg23";
inline constexpr char msg24[] = "msg24";
inline constexpr char msg25[] = "msg25";
inline constexpr char msg26[] = "msg26";
inline constexpr char msg27[] = "msg27";
inline constexpr char msg28[] = "msg28";
inline constexpr char msg29[] = "msg29";
inline constexpr char msg30[] = "msg30";
inline constexpr char msg31[] = "msg31";
inline constexpr char msg32[] = "msg32";  // the data base can only be read (said at the start)
inline constexpr char msg33[] = "msg33";  // a change of a data base that can only be read
inline constexpr char msg34[] = "msg34";  // a journal of another file set aside
inline constexpr char msg35[] = "msg35";  // a journal in the way of every save
inline constexpr char msg36[] = "msg36";  // a save failed: try again, or go on with the changes in memory
inline constexpr char msg37[] = "msg37";  // a save failed at the end: try again, or leave without the changes
inline constexpr char dbheld[] = "dbheld";  // msg31 with the program that holds the data base named
inline constexpr char yearsmoved[] = "yearsmoved";  // past dates moved to their year files
inline constexpr char yearfile[] = "yearfile";      // a year file damaged or unreadable
inline constexpr char apptkey[] = "apptkey";
inline constexpr char notekey[] = "notekey";
inline constexpr char apptmsg[] = "apptmsg";
inline constexpr char apptlen[] = "apptlen";
inline constexpr char apptplace[] = "apptplace";
inline constexpr char traveltime[] = "traveltime";
inline constexpr char apptalarm[] = "apptalarm";
inline constexpr char funcbox[] = "funcbox";
inline constexpr char deletebox[] = "deletebox";
inline constexpr char movebox[] = "movebox";
inline constexpr char copybox[] = "copybox";
inline constexpr char mdate[] = "mdate";
inline constexpr char mtime[] = "mtime";
inline constexpr char calendar[] = "calendar";
inline constexpr char sumbox[] = "sumbox";
inline constexpr char ntime[] = "ntime";
inline constexpr char notedesc[] = "notedesc";
inline constexpr char cmain[] = "cmain";
inline constexpr char ccolors[] = "ccolors";
inline constexpr char cmisc[] = "cmisc";
inline constexpr char cdefalarm[] = "cdefalarm";
inline constexpr char cstrthr[] = "cstrthr";
inline constexpr char calarmlen[] = "calarmlen";
inline constexpr char catime[] = "catime";
inline constexpr char cfreq[] = "cfreq";
inline constexpr char creshow[] = "creshow";
inline constexpr char ccalmode[] = "ccalmode";
inline constexpr char cvacsel[] = "cvacsel";
inline constexpr char csdate[] = "csdate";
inline constexpr char cedate[] = "cedate";
inline constexpr char cvlabel[] = "cvlabel";
inline constexpr char purgedate[] = "purgedate";
// clang-format on
}  // namespace help_key

struct help_key_use {
    std::string_view key;
    help_prompt prompt;
    int row, col;  // where the box opens
};

// clang-format off
inline constexpr help_key_use planner_help_keys[] = {
    // Messages, at row 3, column 1.
    {help_key::msg1, help_prompt::any_key, 3, 1},   {help_key::msg2, help_prompt::any_key, 3, 1},
    {help_key::msg3, help_prompt::any_key, 3, 1},   {help_key::msg4, help_prompt::yes_no, 3, 1},
    {help_key::msg5, help_prompt::yes_no, 3, 1},    {help_key::msg6, help_prompt::any_key, 3, 1},
    {help_key::msg7, help_prompt::any_key, 3, 1},   {help_key::msg8, help_prompt::any_key, 3, 1},
    {help_key::msg9, help_prompt::any_key, 3, 1},   {help_key::msg13, help_prompt::any_key, 3, 1},
    {help_key::msg14, help_prompt::yes_no, 3, 1},   {help_key::msg15, help_prompt::yes_no, 3, 1},
    {help_key::msg16, help_prompt::yes_no, 3, 1},   {help_key::msg17, help_prompt::yes_no, 3, 1},
    {help_key::msg18, help_prompt::yes_no, 3, 1},   {help_key::msg19, help_prompt::yes_no, 3, 1},
    {help_key::msg20, help_prompt::yes_no, 3, 1},   {help_key::msg21, help_prompt::yes_no, 3, 1},
    {help_key::msg22, help_prompt::any_key, 3, 1},  {help_key::msg23, help_prompt::any_key, 3, 1},
    {help_key::msg24, help_prompt::any_key, 3, 1},  {help_key::msg25, help_prompt::any_key, 3, 1},
    {help_key::msg26, help_prompt::any_key, 3, 1},  {help_key::msg27, help_prompt::any_key, 3, 1},
    {help_key::msg28, help_prompt::any_key, 3, 1},  {help_key::msg29, help_prompt::any_key, 3, 1},
    {help_key::msg30, help_prompt::any_key, 3, 1},  {help_key::msg31, help_prompt::any_key, 3, 1},
    {help_key::msg32, help_prompt::any_key, 3, 1},  {help_key::msg33, help_prompt::any_key, 3, 1},
    {help_key::msg34, help_prompt::any_key, 3, 1},  {help_key::msg35, help_prompt::any_key, 3, 1},
    {help_key::msg36, help_prompt::yes_no, 3, 1},   {help_key::msg37, help_prompt::yes_no, 3, 1},
    {help_key::yearsmoved, help_prompt::any_key, 3, 1}, {help_key::yearfile, help_prompt::any_key, 3, 1},
    {help_key::dbheld, help_prompt::any_key, 3, 1},
    // Screens and fields.
    {help_key::apptkey, help_prompt::any_key, 5, 15},  {help_key::notekey, help_prompt::any_key, 5, 15},
    {help_key::apptmsg, help_prompt::any_key, 3, 0},   {help_key::apptlen, help_prompt::any_key, 3, 0},
    {help_key::apptplace, help_prompt::any_key, 3, 0}, {help_key::traveltime, help_prompt::any_key, 3, 0},
    {help_key::apptalarm, help_prompt::any_key, 3, 0}, {help_key::funcbox, help_prompt::any_key, 3, 0},
    {help_key::deletebox, help_prompt::any_key, 3, 0}, {help_key::movebox, help_prompt::any_key, 3, 0},
    {help_key::copybox, help_prompt::any_key, 3, 0},   {help_key::mdate, help_prompt::any_key, 3, 0},
    {help_key::mtime, help_prompt::any_key, 3, 0},     {help_key::calendar, help_prompt::any_key, 6, 26},
    {help_key::sumbox, help_prompt::any_key, 3, 28},   {help_key::ntime, help_prompt::any_key, 3, 0},
    {help_key::notedesc, help_prompt::any_key, 3, 0},
};
// clang-format on

// clang-format off
inline constexpr help_key_use config_help_keys[] = {
    {help_key::cmain, help_prompt::any_key, 3, 0},      {help_key::ccolors, help_prompt::any_key, 3, 0},
    {help_key::cmisc, help_prompt::any_key, 3, 0},      {help_key::cdefalarm, help_prompt::any_key, 13, 15},
    {help_key::cstrthr, help_prompt::any_key, 13, 15},  {help_key::calarmlen, help_prompt::any_key, 13, 15},
    {help_key::catime, help_prompt::any_key, 13, 15},   {help_key::cfreq, help_prompt::any_key, 13, 15},
    {help_key::creshow, help_prompt::any_key, 13, 15},  {help_key::ccalmode, help_prompt::any_key, 13, 15},
    {help_key::cvacsel, help_prompt::any_key, 3, 0},    {help_key::csdate, help_prompt::any_key, 13, 15},
    {help_key::cedate, help_prompt::any_key, 13, 15},   {help_key::cvlabel, help_prompt::any_key, 13, 15},
    {help_key::purgedate, help_prompt::any_key, 3, 0},  {help_key::msg24, help_prompt::any_key, 3, 1},
    {help_key::msg25, help_prompt::any_key, 3, 1},      {help_key::msg27, help_prompt::any_key, 3, 1},
    {help_key::msg28, help_prompt::any_key, 3, 1},      {help_key::msg29, help_prompt::any_key, 3, 1},
    {help_key::msg30, help_prompt::any_key, 3, 1},      {help_key::msg31, help_prompt::any_key, 3, 1},
    {help_key::msg33, help_prompt::any_key, 3, 1},      {help_key::msg34, help_prompt::any_key, 3, 1},
    {help_key::msg35, help_prompt::any_key, 3, 1},      {help_key::yearfile, help_prompt::any_key, 3, 1},
    {help_key::msg37, help_prompt::yes_no, 3, 1},
};
// clang-format on

}  // namespace screen
