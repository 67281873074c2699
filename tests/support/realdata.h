#pragma once

#include <filesystem>

#include "support/test_files.h"

// Tests over the real tables and ROMs skip, naming the folder, when a clone
// has no shared/realdata beside it.
#define VEXILOR_SKIP_WITHOUT_REALDATA()                                                       \
  do {                                                                                        \
    if (!std::filesystem::is_directory(::vexilor::testing::realdataPath("roms")))             \
      GTEST_SKIP() << "no real data in " << ::vexilor::testing::realdataPath("");             \
  } while (false)
