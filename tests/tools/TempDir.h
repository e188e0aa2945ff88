// Moved to tests/support/TempDir.h; kept for includes not yet updated.
#pragma once

#include "tests/support/TempDir.h"
