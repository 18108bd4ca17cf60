// Power cuts for the files the program writes itself rather than through SQLite (backups,
// exports). The test program is linked with the system calls that create, fill, flush, name and
// remove files wrapped (-Wl,--wrap=open and the others, in CMakeLists.txt); while a FileCuts lives,
// every such call on a file in its folder is noted and then carried out as usual. From the notes
// it tells what a name could hold after a power cut after any number of them, on a file system
// that keeps only what was flushed: a file's content up to its last fsync (or, as a disk may,
// everything written), and of the changes to the folder's names since its last fsync any first
// part, in order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

class FileCuts {
 public:
  // Starts noting the calls on the files of `folder`. One FileCuts at a time.
  explicit FileCuts(const std::filesystem::path& folder);
  ~FileCuts();  // stops noting
  FileCuts(const FileCuts&) = delete;
  FileCuts& operator=(const FileCuts&) = delete;

  // Calls noted so far: the cut points run from 0 to this.
  std::size_t calls() const;
  // Every content the file `name` of the folder could have after a cut after the first `cut`
  // calls; nullopt where there would be no file of that name.
  std::vector<std::optional<std::string>> after_cut(std::size_t cut, const std::string& name) const;
};

}  // namespace korvel::testing
