#include "cli/ToolCommands.h"

namespace quelda::cli {

void AddToolCommands(CLI::App&) {}

}  // namespace quelda::cli
