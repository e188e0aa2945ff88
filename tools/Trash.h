// The user's trash (the freedesktop.org Trash in the user's data folder,
// $XDG_DATA_HOME/Trash or ~/.local/share/Trash): emptying it and opening it
// in the file manager. Trash folders of other volumes are not touched.
#pragma once

#include <cstddef>
#include <string>

namespace quelda::tools {

// The trash folder; empty when neither XDG_DATA_HOME nor HOME is set.
std::string TrashDirectory();

// The number of items in the trash (entries of its "files" folder).
std::size_t TrashItemCount();

// The question to ask before emptying a trash of `items` items.
std::string EmptyTrashQuestion(std::size_t items);

struct TrashResult {
  bool ok = true;
  std::string message;  // what went wrong, when !ok
};

// Deletes every item of the trash with its information file (and the
// folder-size cache). Symbolic links in the trash are removed, never
// followed.
TrashResult EmptyTrash();

// Starts the desktop's opener on "trash:///" (xdg-open, found on PATH; no
// shell is involved) and returns once it has started.
TrashResult OpenTrash();

}  // namespace quelda::tools
