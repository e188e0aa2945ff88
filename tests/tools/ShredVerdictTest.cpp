/*
 * Checks how a ShredJudge rates shredding, as a verdict token plus a reason token for a file or a
 * block device. The first test builds real file systems on loop images kept in tmpfs, inside the
 * test's own mounts, and compares each file's verdict. The second builds a fake sysfs tree in
 * which dev/block/MAJOR:MINOR links lead to device folders and slaves links chain stacked devices;
 * it points a judge at that root and checks each device's reason and encrypted flag. The last test
 * checks the text and file list MakeShredWarning builds from a list of verdicts.
 */
#include "tools/ShredVerdict.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Mounts.h"
#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;

// Joins the two tokens with one space, e.g. "overwritten -" for a file with no reason, so each
// expectation is one string and a failure shows both halves.
std::string Describe(const FileVerdict& v) {
  return std::string(VerdictToken(v.Of())) + " " + std::string(ReasonToken(v.reason));
}

// Real file systems, made on loop devices over files in memory, so the
// disks under them never decide: only the file system and the file do.
TEST(ShredVerdictTest, FileSystemsMadeHere) {
  // An empty result means /dev/shm is not tmpfs; the work folder lives there so the images below
  // sit in memory rather than on a real disk.
  const std::string shm = test::TmpfsFolder();
  if (shm.empty()) GTEST_SKIP() << "/dev/shm is not tmpfs";
  test::TempDir work{fs::path(shm)};
  const std::string w = work.Path().string();
  const ShredJudge judge;

  // This plain tmpfs file is judged before any mounting, so this part still runs where private
  // mounts are refused.
  test::WriteFile(w + "/memory", "m");
  EXPECT_EQ(Describe(judge.JudgeFile(w + "/memory")), "overwritten -");

  // A non-empty text is the reason the test cannot have mounts of its own; mounts made later
  // vanish with that namespace.
  const std::string why = test::PrivateMounts();
  if (!why.empty()) GTEST_SKIP() << why;

  struct Case {
    const char* what;
    std::string make;                                           // shell commands in the work folder
    std::vector<std::pair<std::string, std::string>> expected;  // file, "verdict reason"
  };
  // Order matters: the j-attribute case writes into the ext4 mounted by the first case, so if the
  // first cannot be made, the second's commands fail and it is skipped too.
  const std::vector<Case> cases = {
      {"ext4 on a loop device over a file on tmpfs",
       "truncate -s 64M e.img && mkfs.ext4 -q -F e.img && mkdir ext4 && mount -o loop e.img ext4 && echo f > "
       "ext4/f",
       {{"ext4/f", "overwritten -"}}},
      {"a file with the j attribute on ext4 (needs CAP_SYS_RESOURCE)",
       "echo j > ext4/j && chattr +j ext4/j",
       {{"ext4/j", "not-guaranteed journalled-data"}}},
      {"ext4 with data=journal",
       "truncate -s 64M d.img && mkfs.ext4 -q -F d.img && mkdir ext4j && mount -o loop,data=journal d.img "
       "ext4j && "
       "echo f > ext4j/f",
       {{"ext4j/f", "not-guaranteed journalled-data"}}},
      {"XFS with a reflinked copy",
       "truncate -s 320M x.img && mkfs.xfs -q x.img && mkdir xfs && mount -o loop x.img xfs && "
       "echo solo > xfs/solo && echo f > xfs/f && cp --reflink=always xfs/f xfs/copy",
       {{"xfs/solo", "overwritten -"},
        {"xfs/f", "not-guaranteed shared-extents"},
        {"xfs/copy", "not-guaranteed shared-extents"}}},
      {"btrfs",
       "truncate -s 256M b.img && mkfs.btrfs -q b.img && mkdir btrfs && mount -o loop b.img btrfs && "
       "echo f > btrfs/f",
       {{"btrfs/f", "not-guaranteed copy-on-write"}}},
      // Layers with blanks in their names (escaped in the mount table).
      {"an overlay over tmpfs",
       "mkdir 'low er' 'up per' ovwork ov && echo l > 'low er/lower' && echo b > 'low er/both' && "
       "mount -t overlay overlay -o \"lowerdir=$PWD/low er,upperdir=$PWD/up per,workdir=$PWD/ovwork\" ov && "
       "echo u > ov/upper && echo more >> ov/both",
       {{"ov/lower", "not-guaranteed overlay"},
        {"ov/upper", "overwritten -"},
        {"ov/both", "not-guaranteed overlay"}}},
  };
  // Counts the cases whose commands succeeded; the test is skipped at the end when none did.
  int made = 0;
  for (const Case& c : cases) {
    // The work path is single-quoted so the shell sees it as one word. A command that fails (a
    // missing mkfs tool, no loop devices, no right to chattr) skips only that case with a printed
    // note instead of failing the test.
    if (!test::Shell("cd '" + w + "' && " + c.make)) {
      std::cout << "[  SKIPPED ] cannot make " << c.what << " here\n";
      continue;
    }
    ++made;
    // A new judge per case, made after the case's mounts exist; the judge built before the loop
    // would not see them.
    const ShredJudge fresh;  // a judge reads the mount table once
    for (const auto& [file, expected] : c.expected) {
      EXPECT_EQ(Describe(fresh.JudgeFile(w + "/" + file)), expected) << c.what << ": " << file;
    }
  }
  // The mounts go with the namespace; unmount now so the images can go too.
  for (const char* m : {"ov", "ext4", "ext4j", "xfs", "btrfs"}) ::umount2((w + "/" + m).c_str(), MNT_DETACH);
  // Skipping comes after the unmount loop so that, even then, the images are not held by mounts.
  if (made == 0) GTEST_SKIP() << "no file system could be made here";
}

// A made-up sysfs: block devices reachable as dev/block/MAJOR:MINOR, each
// with the files given.
class FakeSysfs {
 public:
  // The folder handed to ShredJudge as its sysfs root.
  std::string Root() const { return fRoot.Path().string(); }

  // Creates the device folder at the relative path at, writes each file (making parent folders
  // such as queue/ or dm/), and links each slave under slaves/ by the last part of its path. A
  // slave must already have been added under its device number: fAt.at throws std::out_of_range
  // otherwise.
  void Add(const std::string& device, const std::string& at, const std::map<std::string, std::string>& files,
           const std::vector<std::string>& slaves = {}) {
    const fs::path dir = fRoot.Path() / at;
    fs::create_directories(dir);
    for (const auto& [name, text] : files) {
      fs::create_directories((dir / name).parent_path());
      test::WriteFile(dir / name, text);
    }
    for (const std::string& slave : slaves) {
      fs::create_directories(dir / "slaves");
      fs::create_directory_symlink(fRoot.Path() / fAt.at(slave),
                                   dir / "slaves" / fs::path(fAt.at(slave)).filename());
    }
    // With an empty device the folder exists but no dev/block link leads to it, so it cannot be
    // reached by number.
    if (!device.empty()) {
      fs::create_directories(fRoot.Path() / "dev/block");
      fs::create_directory_symlink(dir, fRoot.Path() / "dev/block" / device);
      fAt[device] = at;
    }
  }

 private:
  test::TempDir fRoot;
  // Maps "MAJOR:MINOR" to the folder path relative to the root, for later slaves links.
  std::map<std::string, std::string> fAt;
};

TEST(ShredVerdictTest, DisksFollowedThroughPartitionsMappersAndLoops) {
  const std::string shm = test::TmpfsFolder();
  FakeSysfs sys;
  // Each path copies the shape of a real sysfs path; the cases below pair the usb, virtio, vbd,
  // VMware-vendor and VMBUS devices with kUsb or kVirtualDisk, and sda and sde share this PCI
  // prefix.
  const std::string pci = "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/";
  const std::map<std::string, std::string> spinning = {{"queue/rotational", "1\n"}};
  sys.Add("8:0", pci + "sda", spinning);
  sys.Add("8:1", pci + "sda/sda1", {{"partition", "1\n"}});
  sys.Add("259:0", "devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1", {{"queue/rotational", "0\n"}});
  sys.Add("259:1", "devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p1", {{"partition", "1\n"}});
  sys.Add("8:16", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
          spinning);
  sys.Add("254:0", "devices/pci0000:00/0000:00:02.0/virtio1/block/vda", spinning);
  sys.Add("202:0", "devices/vbd-51712/block/xvda", {{"queue/rotational", "0\n"}});
  // Rotational like sda, yet expected to be a virtual disk because of its vendor file.
  sys.Add("8:32", "devices/pci0000:00/0000:00:10.0/host2/target2:0:0/2:0:0:0/block/sdc",
          {{"queue/rotational", "1\n"}, {"device/vendor", "VMware  \n"}});
  sys.Add("8:48", "devices/LNXSYSTM:00/LNXSYBUS:00/ACPI0004:00/VMBUS:00/vmbus_1/host3/block/sdd", spinning);
  sys.Add("8:64", pci + "sde", {});  // says nothing of its kind
  // The CRYPT- uuid over sda1 is expected to make the device encrypted with no reason; dm-1 over
  // it is expected to inherit that flag.
  sys.Add("253:0", "devices/virtual/block/dm-0", {{"dm/uuid", "CRYPT-LUKS2-0123abcd-root\n"}}, {"8:1"});
  sys.Add("253:1", "devices/virtual/block/dm-1", {{"dm/uuid", "LVM-xyz\n"}}, {"253:0"});
  // The volume with a "-real" name below vg-home stands for a snapshot origin, and dm-5 over a
  // "-tpool" device for a thin volume; both cases expect kCopyOnWrite.
  sys.Add("253:2", "devices/virtual/block/dm-2", {{"dm/name", "vg-home-real\n"}}, {"8:0"});
  sys.Add("253:3", "devices/virtual/block/dm-3", {{"dm/name", "vg-home\n"}}, {"253:2"});  // has a snapshot
  sys.Add("253:4", "devices/virtual/block/dm-4", {{"dm/name", "vg-pool-tpool\n"}}, {"8:0"});
  sys.Add("253:5", "devices/virtual/block/dm-5", {{"dm/name", "vg-thin\n"}}, {"253:4"});
  // md0 mixes a spinning partition and an NVMe partition, md1 a spinning disk and a USB disk; the
  // cases expect the flash and USB reasons to win.
  sys.Add("9:0", "devices/virtual/block/md0", {}, {"8:1", "259:1"});
  sys.Add("9:1", "devices/virtual/block/md1", {}, {"8:0", "8:16"});
  sys.Add("7:1", "devices/virtual/block/loop1", {{"loop/backing_file", "/nonexistent/image\n"}});
  // The backing image is named after the fake root's folder so it does not clash with other files
  // in /dev/shm; its text ends in a newline as sysfs files do.
  if (!shm.empty()) {
    test::WriteFile(shm + "/" + fs::path(sys.Root()).filename().string() + ".img", "");
    sys.Add("7:0", "devices/virtual/block/loop0",
            {{"loop/backing_file", shm + "/" + fs::path(sys.Root()).filename().string() + ".img\n"}});
  }

  // Reads devices from the fake tree but mounts from the process's real mount table.
  const ShredJudge judge({sys.Root(), "/proc/self/mountinfo"});
  struct Case {
    unsigned major, minor;
    VerdictReason reason;
    bool encrypted;
  };
  std::vector<Case> cases = {
      {8, 0, VerdictReason::kNone, false},           // a spinning disk
      {8, 1, VerdictReason::kNone, false},           // its partition
      {259, 1, VerdictReason::kFlash, false},        // a partition of an NVMe drive
      {8, 16, VerdictReason::kUsb, false},           // rotational or not, USB hides it
      {254, 0, VerdictReason::kVirtualDisk, false},  // virtio
      {202, 0, VerdictReason::kVirtualDisk, false},  // Xen
      {8, 32, VerdictReason::kVirtualDisk, false},   // VMware
      {8, 48, VerdictReason::kVirtualDisk, false},   // Hyper-V
      {8, 64, VerdictReason::kUnrecognised, false},
      {253, 0, VerdictReason::kNone, true},          // LUKS over a spinning partition
      {253, 1, VerdictReason::kNone, true},          // LVM over that
      {253, 3, VerdictReason::kCopyOnWrite, false},  // an LVM volume with a snapshot
      {253, 5, VerdictReason::kCopyOnWrite, false},  // a thin volume
      {9, 0, VerdictReason::kFlash, false},          // md over a disk and flash: flash decides
      {9, 1, VerdictReason::kUsb, false},
      {7, 1, VerdictReason::kUnrecognised, false},  // a loop device whose file is gone
      {1, 0, VerdictReason::kUnrecognised, false},  // no such device
  };
  if (!shm.empty()) cases.push_back({7, 0, VerdictReason::kNone, false});  // over a file in memory
  for (const Case& c : cases) {
    const DiskVerdict d = judge.JudgeDevice(c.major, c.minor);
    // Comparing tokens prints readable names on failure rather than enum numbers.
    EXPECT_EQ(ReasonToken(d.reason), ReasonToken(c.reason)) << c.major << ":" << c.minor;
    EXPECT_EQ(d.encrypted, c.encrypted) << c.major << ":" << c.minor;
  }
  // The image lies outside the TempDir, so it is removed by hand.
  if (!shm.empty()) fs::remove(shm + "/" + fs::path(sys.Root()).filename().string() + ".img");
}

TEST(ShredVerdictTest, WarningNamesEachReasonOnceAndWhatHelps) {
  auto v = [](const char* path, VerdictReason r, bool encrypted = false) {
    return FileVerdict{path, r, encrypted};
  };
  // Verdicts with no reason or for a missing file yield an empty warning.
  EXPECT_TRUE(
      MakeShredWarning({v("a", VerdictReason::kNone), v("gone", VerdictReason::kNoSuchFile)}).Empty());

  // Four of five files have a reason and kCopyOnWrite occurs twice, so the count is 4, that reason
  // gets one line, and names keeps the input order without "b".
  const ShredWarning w = MakeShredWarning({v("a", VerdictReason::kCopyOnWrite), v("b", VerdictReason::kNone),
                                           v("c", VerdictReason::kFlash), v("d", VerdictReason::kCopyOnWrite),
                                           v("e", VerdictReason::kVirtualDisk)});
  EXPECT_EQ(w.text,
            "有 4 个文件无法确保粉碎后不可恢复：\r"
            "· 写时复制的文件系统或卷（btrfs、ZFS、bcachefs、LVM 快照）把新数据写到别处，旧数据仍留在磁盘上\r"
            "· 闪存设备（固态硬盘、存储卡、U 盘）的控制器把每次写入重新映射到别处，旧数据可能仍留在芯片中\r"
            "· 文件位于虚拟磁盘上，宿主机的存储方式无从得知\r"
            "全盘加密可使残留的旧数据无法读出。\r"
            "对闪存设备，可使用设备自带的安全擦除功能清除旧数据。\r"
            "涉及的文件：");
  EXPECT_EQ(w.names, (std::vector<std::string>{"a", "c", "d", "e"}));

  // On an encrypted volume that fact replaces the advice to encrypt.
  const std::string some =
      MakeShredWarning({v("a", VerdictReason::kUsb, true), v("b", VerdictReason::kUsb)}).text;
  // With one of two files encrypted the warning names that count and keeps the encryption advice
  // for the rest.
  EXPECT_NE(some.find("\r其中 1 "
                      "个文件位于加密卷上，残留的旧数据没有密钥无法读出；对其余文件，全盘加密可使残留的旧数据"
                      "无法读出。\r"),
            std::string::npos);
  // When every file is encrypted, the encrypted-volume sentence replaces the advice, which must
  // then be absent.
  const std::string all = MakeShredWarning({v("a", VerdictReason::kOverlay, true)}).text;
  EXPECT_NE(all.find("\r该文件位于加密卷上，残留的旧数据没有密钥无法读出。\r"), std::string::npos);
  EXPECT_EQ(all.find("全盘加密"), std::string::npos);
}

}  // namespace
}  // namespace quelda::tools
