/*
 * Decides, without writing anything, whether overwriting a file in place destroys its old data. It
 * first looks at the file system type that statfs reports, then follows the block device through
 * sysfs (partitions, device-mapper, md and loop devices) down to the disks. JudgeEntries expands
 * entries with Shredder::FindMatches and judges each path through JudgeFile and JudgeFileAt.
 * JudgeFileAt uses MountOf, whose mount table is parsed once and cached in fMounts, and
 * JudgeDeviceAt, which caches each major:minor in fDevices. Loop devices lead back into
 * JudgeFileAt, so a depth counter bounds every chain. MakeShredWarning then turns the verdicts
 * into user text.
 */
#include "tools/ShredVerdict.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/Platform.h"
#include "tools/Shredder.h"

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

// File system types as statfs(2) reports them.
constexpr std::uint32_t kExtMagic = 0xEF53;  // ext2, ext3, ext4
constexpr std::uint32_t kXfsMagic = 0x58465342;
constexpr std::uint32_t kTmpfsMagic = 0x01021994;
constexpr std::uint32_t kBtrfsMagic = 0x9123683E;
constexpr std::uint32_t kZfsMagic = 0x2FC12FC1;
constexpr std::uint32_t kBcachefsMagic = 0xCA451A4E;
constexpr std::uint32_t kF2fsMagic = 0xF2F52010;
constexpr std::uint32_t kNilfsMagic = 0x3434;
constexpr std::uint32_t kOverlayMagic = 0x794C7630;
constexpr std::uint32_t kFuseMagic = 0x65735546;  // fuse, fuseblk, virtiofs
// Every file system type in this list gives kNetwork; a type that is neither listed here nor
// handled by a case of the switch in JudgeFileAt stays kUnrecognised.
constexpr std::uint32_t kNetworkMagics[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x00C36400,  // Ceph
    0x5346414F,  // OpenAFS
    0x6B414653,  // kAFS
    0x01021997,  // 9P
    0x73757245,  // Coda
    0x564C,      // NCP
    0x0BD00BD0,  // Lustre
};

// Links followed from one device or file to the next at most (loop devices
// over files on loop devices ...).
constexpr int kMaxDepth = 16;

// Orders reasons by how bad their verdict is, so that when several devices are combined the worse
// one wins: not guaranteed 2, unknown 1, overwritten 0. A value outside the enum ranks as unknown.
int Rank(VerdictReason reason) noexcept {
  switch (VerdictOf(reason)) {
    case Verdict::kNotGuaranteed: return 2;
    case Verdict::kUnknown: return 1;
    case Verdict::kOverwritten: return 0;
  }
  return 1;
}

// The first line of a small file, without its line end; nullopt when it
// cannot be read.
std::optional<std::string> ReadLine(const std::string& path) {
  // getline already drops the '\n', so the loop only trims a '\r' left at the end: "1\n" reads as
  // "1". An empty or missing file gives nullopt.
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// lstat, so a dangling link still counts as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Resolves every link in the path. Callers treat the empty result as "cannot tell": MountOf
// returns nullopt and JudgeSysfsDevice returns its default verdict.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out(real);
  ::free(real);
  return out;
}

// A field of the mount table with its octal escapes ("\040" for a blank)
// undone.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The first digit is limited to 0–3 so the value fits a byte (at most 3*64+7*8+7 = 255), and i
    // + 3 < size keeps all three digits inside the field. "\040" gives 0*64+4*8+0 = 32, a blank. A
    // backslash not followed by three such digits is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(
          static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// A mount's options, split at commas (a comma inside a value is written
// "\054"), each still escaped.
std::vector<std::string_view> SplitOptions(std::string_view options) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The <= makes a trailing or empty piece count: "rw,,x" gives "rw", "", "x", and "" gives one
  // empty option.
  while (start <= options.size()) {
    const std::size_t end = std::min(options.find(',', start), options.size());
    out.push_back(options.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The value of "name=value" among a mount's options, its escapes undone.
std::optional<std::string> OptionValue(std::string_view options, std::string_view name) {
  for (std::string_view option : SplitOptions(options)) {
    // The '=' must follow the name directly, so "data" does not match "dataX=1". "upperdir="
    // yields an empty string, not nullopt.
    if (option.size() > name.size() && option.substr(0, name.size()) == name && option[name.size()] == '=')
      return Unescape(option.substr(name.size() + 1));
  }
  return std::nullopt;
}

// Compares the raw, still escaped option as a whole.
bool HasOption(std::string_view options, std::string_view wanted) {
  for (std::string_view option : SplitOptions(options)) {
    if (option == wanted) return true;
  }
  return false;
}

// Whether `prefix` is the path itself or one of the folders above it.
bool IsUnder(std::string_view path, std::string_view prefix) {
  // "/" covers every absolute path. Otherwise the character after the prefix must be '/' or the
  // end, so "/mnt" covers "/mnt/a" but not "/mntx".
  if (prefix == "/") return !path.empty() && path.front() == '/';
  return path.substr(0, prefix.size()) == prefix &&
         (path.size() == prefix.size() || path[prefix.size()] == '/');
}

// Whether any extent of the open file is shared with another file.
bool HasSharedExtents(int fd) {
  // Asks for extents in batches of 64, starting each batch where the last mapped extent ended. The
  // buffer is zeroed every round so fm_flags and the reserved fields go in as zero. At most 4096
  // rounds are made, after which the answer is false.
  constexpr std::uint32_t kBatch = 64;
  alignas(struct fiemap) unsigned char buffer[sizeof(struct fiemap) + kBatch * sizeof(struct fiemap_extent)];
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  std::uint64_t next = 0;
  for (int round = 0; round < 4096; ++round) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = next;
    map->fm_length = FIEMAP_MAX_OFFSET - next;
    map->fm_extent_count = kBatch;
    // A file system that cannot map extents cannot share them either.
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
    // The min guards against a reply that claims more extents than there is room for. Zero extents
    // (an empty file or one of holes only) means nothing is shared.
    const std::uint32_t count = std::min(map->fm_mapped_extents, kBatch);
    if (count == 0) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      if (e.fe_flags & FIEMAP_EXTENT_SHARED) return true;
      if (e.fe_flags & FIEMAP_EXTENT_LAST) return false;
    }
    const fiemap_extent& last = map->fm_extents[count - 1];
    // For example, a last extent at 8192 of length 4096 makes the next batch start at 12288.
    next = last.fe_logical + last.fe_length;
  }
  return false;
}

// O_NOFOLLOW makes the open fail if the path is now a link; O_NONBLOCK keeps a FIFO from blocking
// the open; EINTR is retried.
int OpenToAsk(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// Every reason after kJournalledData, from kNetwork to kNoSuchFile, is unknown.
Verdict VerdictOf(VerdictReason reason) noexcept {
  switch (reason) {
    case VerdictReason::kNone: return Verdict::kOverwritten;
    case VerdictReason::kCopyOnWrite:
    case VerdictReason::kLogStructured:
    case VerdictReason::kSharedExtents:
    case VerdictReason::kOverlay:
    case VerdictReason::kFlash:
    case VerdictReason::kJournalledData: return Verdict::kNotGuaranteed;
    default: return Verdict::kUnknown;
  }
}

std::string_view VerdictToken(Verdict verdict) noexcept {
  switch (verdict) {
    case Verdict::kOverwritten: return "overwritten";
    case Verdict::kNotGuaranteed: return "not-guaranteed";
    case Verdict::kUnknown: return "unknown";
  }
  // Only reached for a value outside the enum.
  return "unknown";
}

std::string_view ReasonToken(VerdictReason reason) noexcept {
  switch (reason) {
    case VerdictReason::kNone: return "-";
    case VerdictReason::kCopyOnWrite: return "copy-on-write";
    case VerdictReason::kLogStructured: return "log-structured";
    case VerdictReason::kSharedExtents: return "shared-extents";
    case VerdictReason::kOverlay: return "overlay";
    case VerdictReason::kFlash: return "flash";
    case VerdictReason::kJournalledData: return "journalled-data";
    case VerdictReason::kNetwork: return "network";
    case VerdictReason::kFuse: return "fuse";
    case VerdictReason::kVirtualDisk: return "virtual-disk";
    case VerdictReason::kUsb: return "usb";
    case VerdictReason::kUnreadable: return "unreadable";
    case VerdictReason::kUnrecognised: return "unrecognised";
    case VerdictReason::kNoSuchFile: return "no-such-file";
  }
  // Only reached for a value outside the enum.
  return "unrecognised";
}

ShredJudge::ShredJudge(Places places) : fPlaces(std::move(places)) {}

std::vector<FileVerdict> ShredJudge::JudgeEntries(const std::vector<std::string>& entries,
                                                  std::stop_token stop) const {
  std::vector<FileVerdict> verdicts;
  for (const std::string& entry : entries) {
    // Checked before each entry's search, so a stop request skips further directory scans.
    if (stop.stop_requested()) break;
    const std::vector<std::string> matches = Shredder::FindMatches(entry);
    // One kNoSuchFile verdict with the entry as its path and encrypted false.
    if (matches.empty()) verdicts.push_back({entry, VerdictReason::kNoSuchFile, false});
    for (const std::string& path : matches) {
      if (stop.stop_requested()) break;
      verdicts.push_back(JudgeFile(path));
    }
  }
  return verdicts;
}

FileVerdict ShredJudge::JudgeFile(const std::string& path) const {
  // Any exception (allocation, filesystem errors) becomes kUnrecognised for this path instead of
  // ending the whole judgement.
  try {
    return JudgeFileAt(path, 0);
  } catch (...) {
    return {path, VerdictReason::kUnrecognised, false};
  }
}

DiskVerdict ShredJudge::JudgeDevice(unsigned major, unsigned minor) const {
  try {
    return JudgeDeviceAt(major, minor, 0);
  } catch (...) {
    // The default DiskVerdict: kUnrecognised, not encrypted.
    return {};
  }
}

const std::vector<ShredJudge::Mount>& ShredJudge::Mounts() const {
  // Parsed on the first call only. If the file cannot be opened, an empty table is cached and
  // never read again.
  if (fMounts) return *fMounts;
  fMounts.emplace();
  std::ifstream in(fPlaces.mountInfo);
  std::string line;
  // id parent major:minor root mount-point options [optional...] - type source super-options
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options;
    // A line that lacks any of the first six fields is skipped.
    if (!(fields >> id >> parent >> device >> root >> point >> options)) continue;
    std::string field;
    // Skips the optional fields up to "-". Without a "-", the next read fails and the line is
    // skipped.
    while (fields >> field && field != "-") {
    }
    Mount m;
    if (!(fields >> m.type >> m.source)) continue;
    // Keeps the last field, the super-block options, not the per-mount options read above. So
    // "data=journal" is looked for there.
    fields >> m.options;
    // For example "8:1" gives major 8, minor 1. A line whose device field has another form is
    // dropped.
    if (std::sscanf(device.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
    m.root = Unescape(root);
    m.mountPoint = Unescape(point);
    m.source = Unescape(m.source);
    fMounts->push_back(std::move(m));
  }
  return *fMounts;
}

// Uses the resolved folder rather than the file, so the result does not depend on the file itself
// being readable.
std::optional<ShredJudge::Mount> ShredJudge::MountOf(const std::string& path) const {
  const std::string folder = RealPath(FolderOf(path));
  if (folder.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  // The deepest mount over the folder, the later one where two share a
  // mount point (it hides the earlier); one of the folder's own device
  // first.
  const Mount* best = nullptr;
  bool bestOwn = false;
  for (const Mount& m : Mounts()) {
    if (!IsUnder(folder, m.mountPoint)) continue;
    // A mount whose device number equals the folder's st_dev is the one actually holding the file,
    // so it beats a longer mount point of another device.
    const bool own = ::makedev(m.major, m.minor) == st.st_dev;
    if (best == nullptr || (own && !bestOwn) ||
        (own == bestOwn && m.mountPoint.size() >= best->mountPoint.size())) {
      best = &m;
      bestOwn = own;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

FileVerdict ShredJudge::JudgeFileAt(const std::string& path, int depth) const {
  // Starts as kUnrecognised, which is also the result past the depth limit and for anything that
  // is neither a block device nor a regular file, a link included, since lstat does not follow it.
  FileVerdict v{path, VerdictReason::kUnrecognised, false};
  if (depth > kMaxDepth) return v;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    v.reason = VerdictReason::kUnreadable;
    return v;
  }
  // A loop device may stand on a block device rather than on a file.
  if (S_ISBLK(st.st_mode)) {
    // st_rdev is the device the node stands for, not the one holding the node.
    const DiskVerdict d = JudgeDeviceAt(::major(st.st_rdev), ::minor(st.st_rdev), depth + 1);
    v.reason = d.reason;
    v.encrypted = d.encrypted;
    return v;
  }
  if (!S_ISREG(st.st_mode)) return v;
  struct statfs sfs {};
  if (::statfs(path.c_str(), &sfs) != 0) {
    v.reason = VerdictReason::kUnreadable;
    return v;
  }
  const auto type = static_cast<std::uint32_t>(sfs.f_type);

  // The disks a file system of one block device stands on; also says
  // whether the file lies on an encrypted volume.
  auto disks = [&](unsigned major, unsigned minor) { return JudgeDeviceAt(major, minor, depth + 1); };
  // A major of 0 names no block device, so the mount's source is tried when it is a /dev path to a
  // block device. Otherwise the disks stay unknown.
  auto disksOfMount = [&]() -> std::optional<DiskVerdict> {
    const std::optional<Mount> m = MountOf(path);
    if (!m) return std::nullopt;
    if (m->major != 0) return disks(m->major, m->minor);
    struct stat dev {};
    if (m->source.rfind("/dev/", 0) == 0 && ::stat(m->source.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode))
      return disks(::major(dev.st_rdev), ::minor(dev.st_rdev));
    return std::nullopt;
  };

  switch (type) {
    case kTmpfsMagic:
      // Memory: overwritten where it lies.
      v.reason = VerdictReason::kNone;
      return v;
    case kBtrfsMagic:
    case kZfsMagic:
    case kBcachefsMagic:
    case kF2fsMagic:
    case kNilfsMagic: {
      // Such file systems are not guaranteed whatever the disks are; only the encryption flag is
      // taken from them.
      v.reason = type == kF2fsMagic || type == kNilfsMagic ? VerdictReason::kLogStructured
                                                           : VerdictReason::kCopyOnWrite;
      if (const std::optional<DiskVerdict> d = disksOfMount()) v.encrypted = d->encrypted;
      return v;
    }
    case kFuseMagic: v.reason = VerdictReason::kFuse; return v;
    // Stays kOverlay unless the file is shown to live only in an upper layer given by an absolute
    // path.
    case kOverlayMagic: {
      const std::optional<Mount> m = MountOf(path);
      v.reason = VerdictReason::kOverlay;
      if (!m || m->type != "overlay") return v;
      const std::string folder = RealPath(FolderOf(path));
      const std::string full = folder + (folder == "/" ? "" : "/") + std::string(NamePart(path));
      // The file's path within the overlay, prefixed with the mount's root. With mount point
      // "/merged", file "/merged/a/b" and upperdir "/up", rel is "/a/b" and the upper copy is
      // "/up/a/b".
      std::string rel = full.substr(m->mountPoint == "/" ? 0 : m->mountPoint.size());
      if (m->root != "/") rel = m->root + rel;
      // A file of the lower layers is copied up when written: the lower
      // copy stays. So does the lower original of a file already copied up.
      // Layers given as relative paths cannot be found again: then the
      // file may lie below.
      const std::optional<std::string> upper = OptionValue(m->options, "upperdir");
      if (!upper || upper->empty() || upper->front() != '/') return v;
      const std::string upperPath = *upper + rel;
      struct stat ust {};
      // No regular upper copy means the file is read from a lower layer.
      if (::lstat(upperPath.c_str(), &ust) != 0 || !S_ISREG(ust.st_mode)) return v;
      if (const std::optional<std::string> lower = OptionValue(m->options, "lowerdir")) {
        // Layers are separated by ":" ("::" before data-only layers).
        std::size_t from = 0;
        while (from <= lower->size()) {
          const std::size_t to = std::min(lower->find(':', from), lower->size());
          const std::string layer = lower->substr(from, to - from);
          from = to + 1;
          // "::" gives an empty piece, which is skipped. A relative layer cannot be checked, and a
          // layer holding the same path keeps an old copy; both stay kOverlay.
          if (layer.empty()) continue;
          if (layer.front() != '/' || Exists(layer + rel)) return v;
        }
      }
      // The upper copy is where writes land, so its own storage decides; the path is set back to
      // the overlay path the caller gave.
      FileVerdict inner = JudgeFileAt(upperPath, depth + 1);
      inner.path = path;
      return inner;
    }
    case kExtMagic:
    case kXfsMagic: break;
    default:
      for (std::uint32_t network : kNetworkMagics) {
        if (type == network) {
          v.reason = VerdictReason::kNetwork;
          return v;
        }
      }
      // A type that is neither handled above nor in the network list stays kUnrecognised.
      return v;
  }

  // ext2/3/4 and XFS: overwritten in place unless the data also goes to
  // the journal or shares its extents; then it depends on the disks.
  VerdictReason fsReason = VerdictReason::kNone;
  if (type == kExtMagic) {
    const std::optional<Mount> m = MountOf(path);
    // An ext file whose mount cannot be found stays kUnrecognised.
    if (!m) return v;
    if (HasOption(m->options, "data=journal")) fsReason = VerdictReason::kJournalledData;
  }
  // The file is opened only when the mount option has not already decided; an open failure gives
  // kUnreadable.
  if (fsReason == VerdictReason::kNone) {
    const int fd = OpenToAsk(path);
    if (fd < 0) {
      v.reason = VerdictReason::kUnreadable;
      return v;
    }
    if (type == kExtMagic) {
      int flags = 0;
      // The per-file journalled-data flag; only ext files are asked for it.
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_JOURNAL_DATA_FL) != 0)
        fsReason = VerdictReason::kJournalledData;
    } else if (HasSharedExtents(fd)) {
      fsReason = VerdictReason::kSharedExtents;
    }
    ::close(fd);
  }
  const DiskVerdict d = disks(::major(st.st_dev), ::minor(st.st_dev));
  v.encrypted = d.encrypted;
  // A file system reason takes priority over the disks, while encryption always comes from the
  // disks. Shared extents on a rotational disk give kSharedExtents; a plain ext4 file on a
  // non-rotational disk gives kFlash.
  v.reason = fsReason != VerdictReason::kNone ? fsReason : d.reason;
  return v;
}

DiskVerdict ShredJudge::JudgeDeviceAt(unsigned major, unsigned minor, int depth) const {
  // Cached per major:minor, whatever the depth of the call that first judged it.
  if (const auto known = fDevices.find({major, minor}); known != fDevices.end()) return known->second;
  const std::string link =
      fPlaces.sysfs + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  const DiskVerdict v = JudgeSysfsDevice(RealPath(link), depth);
  fDevices[{major, minor}] = v;
  return v;
}

DiskVerdict ShredJudge::JudgeSysfsDevice(const std::string& sysPath, int depth) const {
  DiskVerdict v;
  if (sysPath.empty() || depth > kMaxDepth) return v;
  std::string dev = sysPath;
  // A partition: its disk is the folder above.
  if (Exists(dev + "/partition")) dev = fs::path(dev).parent_path().string();
  const std::string name = fs::path(dev).filename().string();
  // A device-mapper uuid beginning "CRYPT-" marks this device as encrypted.
  const bool crypt = ReadLine(dev + "/dm/uuid").value_or("").rfind("CRYPT-", 0) == 0;

  // A loop device: the file (or device) behind it decides.
  if (Exists(dev + "/loop")) {
    const std::optional<std::string> backing = ReadLine(dev + "/loop/backing_file");
    if (!backing || backing->empty()) return v;
    const FileVerdict f = JudgeFileAt(*backing, depth + 1);
    // A backing file that cannot be read is reported as unrecognised, so the device is not judged
    // unreadable. Encrypted if either this device or the backing file's storage is.
    return {f.reason == VerdictReason::kUnreadable ? VerdictReason::kUnrecognised : f.reason,
            crypt || f.encrypted};
  }

  // Device-mapper (LVM, LUKS) and md: the devices under it.
  std::vector<std::string> slaves;
  std::error_code ec;
  // The error_code form makes a missing folder yield no slaves instead of throwing.
  for (const fs::directory_entry& e : fs::directory_iterator(dev + "/slaves", ec))
    slaves.push_back(e.path().string());
  // Sorted so ties resolve the same way each time: the comparison below is strict, so the first
  // slave with the highest rank wins. Slaves judged kUsb then kVirtualDisk give kUsb; kNone then
  // kFlash gives kFlash.
  std::sort(slaves.begin(), slaves.end());
  if (!slaves.empty()) {
    bool allEncrypted = true;
    v.reason = VerdictReason::kNone;
    for (const std::string& slave : slaves) {
      const std::string real = RealPath(slave);
      // An LVM volume with a snapshot stands on its "-real" device, a thin
      // volume on its pool's "-tpool": both write changed blocks elsewhere
      // and keep the old ones for the snapshots.
      const std::string mapped = ReadLine(real + "/dm/name").value_or("");
      // The name must be longer than the suffix, so "-real" alone does not count.
      const auto endsWith = [&mapped](std::string_view end) {
        return mapped.size() > end.size() && mapped.compare(mapped.size() - end.size(), end.size(), end) == 0;
      };
      DiskVerdict s = JudgeSysfsDevice(real, depth + 1);
      // Overrides kNone and the unknown reasons alike. A thin pool on a rotational disk becomes
      // kCopyOnWrite, while a flash disk under it keeps kFlash.
      if ((endsWith("-real") || endsWith("-tpool")) && Rank(s.reason) < 2)
        s.reason = VerdictReason::kCopyOnWrite;
      allEncrypted = allEncrypted && s.encrypted;
      if (Rank(s.reason) > Rank(v.reason)) v.reason = s.reason;
    }
    // Encrypted if this device is dm-crypt or every slave is.
    v.encrypted = crypt || allEncrypted;
    return v;
  }
  v.encrypted = crypt;

  // A disk. Its bus and maker say what the kernel cannot know.
  const std::string vendor(TrimBlanks(ReadLine(dev + "/device/vendor").value_or("")));
  // The tests run in order: USB first, then virtual-disk markers, network block devices, memory
  // disks, and finally rotation. So a virtual disk attached over USB counts as USB.
  if (dev.find("/usb") != std::string::npos) {
    v.reason = VerdictReason::kUsb;
  } else if (dev.find("/virtio") != std::string::npos || dev.find("/xen") != std::string::npos ||
             dev.find("/vbd-") != std::string::npos || dev.find("/VMBUS") != std::string::npos ||
             dev.find("/vmbus") != std::string::npos || name.rfind("xvd", 0) == 0 || vendor == "VMware" ||
             vendor == "VMware," || vendor == "Msft" || vendor == "QEMU" || vendor == "Xen") {
    v.reason = VerdictReason::kVirtualDisk;
  } else if (name.rfind("nbd", 0) == 0 || name.rfind("rbd", 0) == 0) {
    v.reason = VerdictReason::kNetwork;
  } else if (name.rfind("zram", 0) == 0 || name.rfind("ram", 0) == 0) {
    v.reason = VerdictReason::kNone;  // memory
  } else {
    const std::optional<std::string> rotational = ReadLine(dev + "/queue/rotational");
    // "1" means rotational and "0" flash. Any other content, or no file, leaves kUnrecognised.
    if (rotational == "1")
      v.reason = VerdictReason::kNone;
    else if (rotational == "0")
      v.reason = VerdictReason::kFlash;
  }
  return v;
}

namespace {

// The explanation sentence for each reason. kNone and kNoSuchFile get an empty view, which
// MakeShredWarning never uses because it skips both.
std::string_view ReasonText(VerdictReason reason) noexcept {
  switch (reason) {
    case VerdictReason::kCopyOnWrite:
      return "写时复制的文件系统或卷（btrfs、ZFS、bcachefs、LVM 快照）把新数据写到别处，旧数据仍留在磁盘上";
    case VerdictReason::kLogStructured:
      return "日志结构的文件系统（F2FS、NILFS2）把新数据写到别处，旧数据仍留在磁盘上";
    case VerdictReason::kSharedExtents:
      return "文件与其他文件共用数据块（reflink 复制），覆盖时原有的数据块保留不动";
    case VerdictReason::kOverlay: return "文件位于叠加文件系统（overlay）的下层，覆盖只写入上层的新副本";
    case VerdictReason::kFlash:
      return "闪存设备（固态硬盘、存储卡、U 盘）的控制器把每次写入重新映射到别处，旧数据可能仍留在芯片中";
    case VerdictReason::kJournalledData: return "文件系统的日志中留有文件数据的副本（ext4 数据日志模式）";
    case VerdictReason::kNetwork: return "文件位于网络文件系统上，其存储方式无从得知";
    case VerdictReason::kFuse: return "文件位于 FUSE 文件系统上，其存储方式无从得知";
    case VerdictReason::kVirtualDisk: return "文件位于虚拟磁盘上，宿主机的存储方式无从得知";
    case VerdictReason::kUsb: return "文件位于 USB 连接的磁盘上，无从得知其是否为闪存";
    case VerdictReason::kUnreadable: return "无法读取文件，未能检查其存储方式";
    case VerdictReason::kUnrecognised: return "未能识别文件所在的文件系统或磁盘";
    case VerdictReason::kNone:
    case VerdictReason::kNoSuchFile: break;
  }
  return {};
}

}  // namespace

ShredWarning MakeShredWarning(const std::vector<FileVerdict>& verdicts) {
  ShredWarning w;
  std::vector<VerdictReason> reasons;
  std::size_t encrypted = 0;
  bool flash = false;
  for (const FileVerdict& v : verdicts) {
    // Files that are overwritten, and entries that matched nothing, are left out of both the count
    // and the names.
    if (v.reason == VerdictReason::kNone || v.reason == VerdictReason::kNoSuchFile) continue;
    w.names.push_back(v.path);
    if (v.encrypted) ++encrypted;
    if (v.reason == VerdictReason::kFlash) flash = true;
    // Each reason is kept once, in the order it is first met.
    if (std::find(reasons.begin(), reasons.end(), v.reason) == reasons.end()) reasons.push_back(v.reason);
  }
  // Nothing to warn about: empty text and names, so Empty() is true.
  if (w.names.empty()) return w;
  const std::size_t n = w.names.size();
  w.text = "有 " + std::to_string(n) + " 个文件无法确保粉碎后不可恢复：";
  for (VerdictReason r : reasons) w.text += "\r· " + std::string(ReasonText(r));
  // The encryption sentence has three forms. With all n files encrypted, the wording is singular
  // or plural by n. With some encrypted, the count is given (3 files, 1 encrypted, gives "其中 1").
  // With none, full-disk encryption is suggested.
  if (encrypted == n) {
    w.text += n == 1 ? "\r该文件位于加密卷上，残留的旧数据没有密钥无法读出。"
                     : "\r这些文件位于加密卷上，残留的旧数据没有密钥无法读出。";
  } else if (encrypted > 0) {
    w.text +=
        "\r其中 " + std::to_string(encrypted) +
        " 个文件位于加密卷上，残留的旧数据没有密钥无法读出；对其余文件，全盘加密可使残留的旧数据无法读出。";
  } else {
    w.text += "\r全盘加密可使残留的旧数据无法读出。";
  }
  if (flash) w.text += "\r对闪存设备，可使用设备自带的安全擦除功能清除旧数据。";
  // The text ends with a label; the names themselves are returned separately in w.names.
  w.text += "\r涉及的文件：";
  return w;
}

}  // namespace quelda::tools
