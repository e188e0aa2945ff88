// The user's trash (the freedesktop.org Trash in the user's data folder,
// $XDG_DATA_HOME/Trash or ~/.local/share/Trash, and the user's trash folders
// at the top of other mounted volumes): emptying it and opening it in the
// file manager.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/Job.h"
#include "tools/Outcome.h"

namespace quelda::tools {

// The trash folder; empty when neither XDG_DATA_HOME nor HOME is set.
std::string TrashDirectory();

// The number of items in the trash (entries of its "files" folder).
std::size_t TrashItemCount();

// The question to ask before emptying a trash of `items` items.
std::string EmptyTrashQuestion(std::size_t items);

// Empties the home trash as EmptyTrash(trashes) does. kRefused
// "找不到回收站：未设置 HOME" when there is no trash folder.
Outcome EmptyTrash();

// ---- every volume ----------------------------------------------------------

// The mount points of the mounted volumes (/proc/self/mounts), in its order;
// automounter folders and the kernel's proc, sys, devpts and cgroup file
// systems are left out.
std::vector<std::string> MountPoints();

// The user's trash folders of the volumes with these top folders, where they
// exist: "<top>/.Trash/<uid>" when "<top>/.Trash" is a folder (not a link)
// with the sticky bit, and "<top>/.Trash-<uid>"; neither a link, both owned
// by the user.
std::vector<std::string> VolumeTrashDirectories(const std::vector<std::string>& topDirs);

// TrashDirectory() (when there is one) and then the volume trash folders of
// these top folders, each folder once.
std::vector<std::string> TrashDirectories(const std::vector<std::string>& topDirs);

// The number of items in these trash folders together (those that pass the
// checks EmptyTrash makes).
std::size_t TrashItemCount(const std::vector<std::string>& trashes);

// What emptying removed: items of the trash (entries of "files", each with
// its information file) out of the items found when it began.
struct TrashReport {
  std::size_t removed = 0;
  std::size_t total = 0;
};

// Deletes every item of these trash folders with its information file, the
// contents of "expunged" and the folder-size cache. Nothing is deleted
// through a name: each trash folder is opened anew, its last step never
// through a link ("<top>/.Trash" too, which must keep its sticky bit), and
// must be a folder of the user's own; below it every folder is opened
// relative to the one above without following a link, and every entry is
// removed relative to its folder's descriptor, so a link is removed itself,
// at any depth, and a folder swapped for a link after a check is never
// entered. A trash folder that no longer exists is empty; one that fails
// the checks is reported and left alone. Read-only folders inside are
// opened up to their owner first.
//
// Progress counts items (done, total), reported after each. A stop is honoured between items: an
// item whose removal began is finished, or, where it could not be, keeps
// its information file so it still shows in the trash; kCancelled then,
// with the report. kFailed with the first item (or trash folder) that could
// not be deleted; the rest are still deleted, and the report says how many
// were.
Result<TrashReport> EmptyTrash(const std::vector<std::string>& trashes, const JobControl& control = {});

// Starts the desktop's opener on "trash:///" (xdg-open, found on PATH; no
// shell is involved) and returns as soon as it has started, without waiting
// for it; it is reaped in the background. kFailed when it cannot be started
// ("无法打开回收站：找不到 xdg-open" when there is none).
Outcome OpenTrash();

}  // namespace quelda::tools
