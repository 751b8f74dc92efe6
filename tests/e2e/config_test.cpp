// klconfig in a real terminal.
#include <gtest/gtest.h>
