// The command that hands files to the user's window.
#pragma once

namespace CLI {
class App;
}

namespace quelda::cli {

// Adds the subcommand window PAGE [FILE...].
void AddWindowCommand(CLI::App& app);

}  // namespace quelda::cli
