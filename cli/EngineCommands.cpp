#include "cli/EngineCommands.h"

#include <CLI/CLI.hpp>

#include "cli/Common.h"

namespace quelda::cli {

void AddEngineCommands(CLI::App&) {}

}  // namespace quelda::cli
