// Importing: fitting events to records, what does not fit, and bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ics/files.h"
#include "ics/import.h"
#include "ics_fixture.h"
#include "store/calendar.h"

namespace {
}  // namespace
