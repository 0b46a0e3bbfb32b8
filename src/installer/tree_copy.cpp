#include "installer/tree_copy.hpp"

#include "common/paths.hpp"

namespace tovik::installer {

namespace fs = std::filesystem;

Status copyTree(const fs::path &from, const fs::path &to) {
  std::error_code ec;
  const auto kind = fs::status(from, ec);
  if (ec) {
    return Error{"copy " + pathToUtf8(from.filename()) + ": " + ec.message()};
  }
  if (fs::is_directory(kind)) {
    if (!fs::is_directory(to, ec)) {
      fs::remove(to, ec); // a file where the folder goes
      fs::create_directories(to, ec);
      if (ec) {
        return Error{"copy " + pathToUtf8(from.filename()) + ": " + ec.message()};
      }
    }
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      if (auto copied = copyTree(it->path(), to / it->path().filename()); !copied) {
        return copied;
      }
    }
    if (ec) {
      return Error{"copy " + pathToUtf8(from.filename()) + ": " + ec.message()};
    }
    return {};
  }
  if (!fs::is_regular_file(kind)) {
    return Error{"copy " + pathToUtf8(from.filename()) + ": not a regular file or folder"};
  }
  if (fs::is_directory(fs::symlink_status(to, ec))) {
    return Error{"copy " + pathToUtf8(from.filename()) + ": a folder is in the way"};
  }
  // libstdc++ for mingw takes any two files for one and the same (Windows gives it no inode
  // numbers), so overwrite_existing refuses every existing target with "File exists": the
  // old file (or a link in its place) is removed first and the copy made anew.
  fs::remove(to, ec);
  if (ec) {
    return Error{"copy " + pathToUtf8(from.filename()) + ": " + ec.message()};
  }
  fs::copy_file(from, to, ec);
  if (ec) {
    return Error{"copy " + pathToUtf8(from.filename()) + ": " + ec.message()};
  }
  return {};
}

} // namespace tovik::installer
