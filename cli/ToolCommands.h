// The commands of the shredder, splitter, password generator and utilities.
#pragma once

namespace CLI {
class App;
}

namespace quelda::cli {

// Adds the subcommands shred, split, join, password, append, decoy, random.
void AddToolCommands(CLI::App& app);

}  // namespace quelda::cli
