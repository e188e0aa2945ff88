// The commands of the encryption and hash pages: algorithms, encrypt,
// decrypt, hash.
#pragma once

namespace CLI {
class App;
}

namespace quelda::cli {

void AddEngineCommands(CLI::App& app);

}  // namespace quelda::cli
