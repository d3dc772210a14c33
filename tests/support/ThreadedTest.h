// A case that starts threads of its own is written with these in place of
// TEST and TEST_F. The build finds them in a test program's sources and labels
// those cases "multi-threaded", which the heap-checking pass leaves out; every
// other case is "single-threaded". The mark goes with the case when it is
// renamed or moved.
#pragma once

#include <gtest/gtest.h>

#define VELORA_THREADED_TEST(suite, name) TEST(suite, name)
#define VELORA_THREADED_TEST_F(fixture, name) TEST_F(fixture, name)
