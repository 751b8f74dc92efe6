// klics list and next.
#include <gtest/gtest.h>

#include "ics/listing.h"
#include "ics_fixture.h"

namespace {
}  // namespace
