// Temporary: the encryption and hash calls with job control and one outcome
// shape, over the engine's present calls. Goes when the engine has them.
#pragma once

#include <string>
#include <string_view>

#include "tools/Job.h"
#include "tools/Outcome.h"

namespace quelda::app::engine {

struct CryptJob {
  std::string cipher;
  std::string input, output;
  std::string passphrase;  // UTF-8
  CryptJob() = default;
  CryptJob(CryptJob&&) = default;
  CryptJob& operator=(CryptJob&&) = default;
  ~CryptJob();
};

tools::Outcome EncryptFile(const CryptJob& job, const tools::JobControl& control = {});
tools::Outcome DecryptFile(const CryptJob& job, const tools::JobControl& control = {});
tools::Result<std::string> HashFile(std::string_view algorithm, const std::string& file,
                                    const tools::JobControl& control = {});

}  // namespace quelda::app::engine
