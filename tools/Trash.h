// The user's trash (the freedesktop.org Trash in the user's data folder,
// $XDG_DATA_HOME/Trash or ~/.local/share/Trash, and the user's trash folders
// at the top of other mounted volumes): emptying it and opening it in the
// file manager.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/Outcome.h"

namespace quelda::tools {

// The trash folder; empty when neither XDG_DATA_HOME nor HOME is set.
std::string TrashDirectory();

// The number of items in the trash (entries of its "files" folder).
std::size_t TrashItemCount();

// The question to ask before emptying a trash of `items` items.
std::string EmptyTrashQuestion(std::size_t items);

// Deletes every item of the trash with its information file (and the
// folder-size cache). Symbolic links in the trash are removed, never
// followed. kRefused "找不到回收站：未设置 HOME" when there is no trash
// folder; kFailed with the first item that could not be deleted (the rest
// are still deleted).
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

// The number of items in these trash folders together.
std::size_t TrashItemCount(const std::vector<std::string>& trashes);

// Empties each of these trash folders as EmptyTrash() does; kFailed with the
// first item that could not be deleted (the rest are still deleted).
Outcome EmptyTrash(const std::vector<std::string>& trashes);

// Starts the desktop's opener on "trash:///" (xdg-open, found on PATH; no
// shell is involved) and returns as soon as it has started, without waiting
// for it; it is reaped in the background. kFailed when it cannot be started
// ("无法打开回收站：找不到 xdg-open" when there is none).
Outcome OpenTrash();

}  // namespace quelda::tools
