// A file replaced safely: the new version is written aside and takes the
// old one's place only when complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/Files.h"
#include "tools/Outcome.h"

namespace quelda::tools {

// Writes a new version of a file without touching the old one until the new
// one is complete: a temporary file is created in the target's folder,
// Commit() renames it over the target, and destruction without Commit()
// removes it. The temporary file has no name while it is written (O_TMPFILE;
// where the file system lacks that, a hidden name ".<name>.<letters>.tmp"),
// so a process killed midway leaves nothing behind, and it is readable by
// its owner only until Commit() gives it its final permission bits: what it
// holds (a decrypted file) is never open to others while it is written.
//
// A symbolic link as target is followed, so the file it names is replaced.
// An existing target keeps its permission bits; a new one gets the usual
// 0666 less the umask. A replaced target's owner and group (where the
// process may set them: as root) and its extended attributes (ACLs among
// them) pass to the new version too, except for a secret (Options::secret)
// over another user's file. The new version is a new file: other hard
// links to the old one keep the old contents.
//
// An existing target that is not a regular file (a device such as
// /dev/null, a pipe) cannot be replaced and is written directly instead,
// and so is a stream name (StreamDescriptor): through a copy of the open
// descriptor, appending where it appends, never truncated or renamed over.
class ReplacingFile {
 public:
  struct Options {
    // False for a target named by a file rather than by the user (the
    // output of a join): a symbolic link, a pipe or a device of that name is
    // replaced itself, never followed or written through.
    bool followLinks = true;
    // The permission bits of the result; -1: those of an existing target, or
    // 0666 less the umask for a new one.
    int mode = -1;
    // The new version holds a secret (a decrypted file, a password): when
    // the file it replaces belongs to another user, it takes none of that
    // file's owner, group, permission bits or extended attributes (ACLs)
    // and is made as a new file, readable by its owner only.
    bool secret = false;
    // An open folder (a descriptor, which is not taken over) in which the
    // target is the last part of `target`'s name: everything is done
    // relative to it, so the folder cannot change underneath. Without it,
    // the target's folder is opened once, at the start, to the same end.
    int folder = -1;
  };

  // Throws IoError when the target cannot be written: a folder, a read-only
  // file (both 5), a missing folder (2), an unwritable folder (5), ...
  // Nothing is created then.
  explicit ReplacingFile(const std::string& target) : ReplacingFile(target, Options{}) {}
  ReplacingFile(const std::string& target, const Options& options);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  File& Out() noexcept { return fFile; }
  void Write(const void* buffer, std::size_t n) { fFile.Write(buffer, n); }
  // Flushes, closes and renames into place. Throws IoError; the temporary
  // file is then removed and the target is unchanged.
  void Commit();
  // Removes the temporary file now (also done by the destructor).
  void Abandon() noexcept;

  // The temporary file's name; empty when the target is written directly
  // or the temporary file has no name.
  const std::string& TempPath() const noexcept { return fTemp; }
  const std::string& Target() const noexcept { return fTarget; }

 private:
  // Gives the nameless temporary file a hidden name beside the target.
  void NameTemporary();
  void SetTemporaryName(std::string name);
  // Gives the new version the replaced target's owner, group and extended
  // attributes, as far as the process may.
  void KeepAttributes() noexcept;

  std::string fTarget;
  std::string fTemp;      // for TempPath()
  File fFolder;           // the target's folder (O_PATH)
  std::string fName;      // the target's name in it
  std::string fTempName;  // the temporary file's name in it, when it has one
  File fFile;
  unsigned fMode = 0;          // the permission bits the result gets at Commit()
  bool fReplacesFile = false;  // an existing regular file is replaced, whose attributes pass on
  bool fModeForced = false;    // Options::mode was given
  unsigned fOwner = 0, fGroup = 0;
  bool fNameless = false;
  bool fDone = false;
};

// Writes `bytes` whole into a new version of the file (ReplacingFile: an
// existing file is left as it was unless all is written; a stream name such
// as /dev/stdout is written through). The file is readable by its owner
// only, also when it replaces one that others could read, and belongs to
// the user who saves it, also when it replaces another user's file: what it
// holds is a password (or a saved clipboard). kFailed with the
// create-failure or write-failure text.
Outcome SaveStringToFile(const std::string& fileName, std::string_view bytes);

}  // namespace quelda::tools
