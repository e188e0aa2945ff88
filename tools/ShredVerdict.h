// Whether overwriting a file in place really destroys its old contents.
// That holds for a file overwritten where it lies on a spinning disk; it does
// not where the storage keeps the old blocks: copy-on-write and
// log-structured file systems, extents shared with another file, an
// overlay's lower layer, flash storage whose controller remaps every write,
// ext4 with journalled data. Network and FUSE file systems, USB-attached
// and virtual disks hide their storage, so there it cannot be known.
//
// The judgement only looks: it writes nothing, changes no mode and needs no
// privilege. It reads the file system's type (statfs), the mount table
// (/proc/self/mountinfo), a file's flags and extent map (ioctl on a
// read-only descriptor), and the block devices in sysfs, followed through
// partitions, device-mapper, md and loop devices to the disks under them.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelda::tools {

enum class Verdict { kOverwritten, kNotGuaranteed, kUnknown };

// Why a file is not kOverwritten; kNone for one that is.
enum class VerdictReason {
  kNone,
  // not guaranteed
  kCopyOnWrite,
  kLogStructured,
  kSharedExtents,
  kOverlay,
  kFlash,
  kJournalledData,
  // unknown
  kNetwork,
  kFuse,
  kVirtualDisk,
  kUsb,
  kUnreadable,
  kUnrecognised,
  kNoSuchFile,  // an entry that matches no file
};

Verdict VerdictOf(VerdictReason reason) noexcept;

// "overwritten", "not-guaranteed", "unknown".
std::string_view VerdictToken(Verdict verdict) noexcept;
// "-" for kNone, else "copy-on-write", "log-structured", "shared-extents",
// "overlay", "flash", "journalled-data", "network", "fuse", "virtual-disk",
// "usb", "unreadable", "unrecognised", "no-such-file".
std::string_view ReasonToken(VerdictReason reason) noexcept;

struct FileVerdict {
  std::string path;  // as the shredder forms it; the entry itself for kNoSuchFile
  VerdictReason reason = VerdictReason::kUnrecognised;
  bool encrypted = false;  // the file lies on an encrypted volume (dm-crypt)

  Verdict Of() const noexcept { return VerdictOf(reason); }
};

// What the disks under a block device make of a file overwritten on it.
struct DiskVerdict {
  VerdictReason reason = VerdictReason::kUnrecognised;
  bool encrypted = false;  // a dm-crypt device lies on the way to the disks
};

class ShredJudge {
 public:
  // Where the judge reads the system's description of itself. Tests point
  // these at a made-up sysfs tree or mount table.
  struct Places {
    std::string sysfs = "/sys";
    std::string mountInfo = "/proc/self/mountinfo";
  };

  // The mount table is read once, on first need: a judge is for one look.
  ShredJudge() : ShredJudge(Places{}) {}
  explicit ShredJudge(Places places);

  // Every file the entries name, matched as the shredder matches them, in
  // the shredder's order; an entry that matches nothing gives one
  // kNoSuchFile verdict with the entry as its path. Stops early (with the
  // verdicts so far) when stop is requested.
  std::vector<FileVerdict> JudgeEntries(const std::vector<std::string>& entries,
                                        std::stop_token stop = {}) const;

  // One file, named as it is.
  FileVerdict JudgeFile(const std::string& path) const;

  // The block device major:minor, followed down to its disks: a partition
  // to its disk, device-mapper and md devices to the devices under them
  // (slaves), a loop device to the file behind it. A disk on USB or a
  // virtual disk (virtio, Xen, VMware, Hyper-V, QEMU) cannot be known; a
  // disk that is not rotational is flash. Flash anywhere under the device
  // decides, then the first disk that cannot be known.
  DiskVerdict JudgeDevice(unsigned major, unsigned minor) const;

 private:
  // One line of the mount table.
  struct Mount {
    unsigned major = 0, minor = 0;
    std::string root;        // the mounted folder of the file system
    std::string mountPoint;  // where it is mounted
    std::string type;
    std::string source;
    std::string options;  // the file system's own options (the last field)
  };

  FileVerdict JudgeFileAt(const std::string& path, int depth) const;
  DiskVerdict JudgeDeviceAt(unsigned major, unsigned minor, int depth) const;
  DiskVerdict JudgeSysfsDevice(const std::string& sysPath, int depth) const;
  const std::vector<Mount>& Mounts() const;
  std::optional<Mount> MountOf(const std::string& path) const;

  Places fPlaces;
  mutable std::optional<std::vector<Mount>> fMounts;
  // The devices judged so far: many files lie on one disk.
  mutable std::map<std::pair<unsigned, unsigned>, DiskVerdict> fDevices;
};

// The warning to give before a shred when any file is not kOverwritten: how
// many files, each reason once, what helps, then the files' names. Empty
// text when every file is kOverwritten; entries that match no file count
// for nothing here (the shred reports them itself). Lines break with "\r".
struct ShredWarning {
  std::string text;
  std::vector<std::string> names;  // the files concerned, in order

  bool Empty() const noexcept { return text.empty(); }
};

ShredWarning MakeShredWarning(const std::vector<FileVerdict>& verdicts);

}  // namespace quelda::tools
