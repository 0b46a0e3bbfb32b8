#include "installer/payload_swap.hpp"

#include "installer/tree_copy.hpp"

#include "platform/random.hpp"
#include "platform/temp_dir.hpp"

#include <algorithm>

namespace tovik::installer {

namespace fs = std::filesystem;

namespace {

fs::path sibling(const fs::path &installDir, std::string_view tag) {
  return installDir.parent_path() /
         (installDir.filename().string() + "." + std::string(tag) + "-" + platform::randomHex(4));
}

} // namespace

PayloadSwap::~PayloadSwap() {
  if (!staging_.empty()) {
    (void)platform::removeTree(staging_);
  }
  if (!setAside_.empty()) {
    (void)platform::removeTree(setAside_);
  }
}

Status PayloadSwap::stage() {
  std::error_code ec;
  fs::create_directories(installDir_, ec);
  if (ec) {
    return Error{"create " + installDir_.string() + ": " + ec.message()};
  }
  staging_ = sibling(installDir_, "staging");
  fs::create_directory(staging_, ec);
  if (ec) {
    return Error{"create the staging folder: " + ec.message()};
  }
  for (fs::directory_iterator it(payload_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (std::find(skipped_.begin(), skipped_.end(), name.string()) != skipped_.end()) {
      continue;
    }
    items_.push_back(name);
  }
  if (ec) {
    return Error{"read the package: " + ec.message()};
  }
  std::sort(items_.begin(), items_.end());
  for (const fs::path &name : items_) {
    const fs::path old = installDir_ / name;
    const fs::path staged = staging_ / name;
    if (fs::is_directory(old) && !fs::is_symlink(old) && fs::is_directory(payload_ / name)) {
      if (auto copied = copyTree(old, staged); !copied) {
        return copied.error().wrap("copy " + name.string());
      }
    }
    if (auto copied = copyTree(payload_ / name, staged); !copied) {
      return copied.error().wrap("copy " + name.string());
    }
  }
  return {};
}

Status PayloadSwap::swap() {
  setAside_ = sibling(installDir_, "previous");
  std::error_code ec;
  fs::create_directory(setAside_, ec);
  if (ec) {
    return Error{"create the set-aside folder: " + ec.message()};
  }
  hadOld_.assign(items_.size(), false);
  std::size_t movedAside = 0;
  std::size_t movedIn = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const fs::path old = installDir_ / items_[i];
    if (fs::exists(fs::symlink_status(old))) {
      fs::rename(old, setAside_ / items_[i], ec);
      if (ec) {
        const Error failure{"replace " + items_[i].string() + ": " + ec.message()};
        rollBack(movedAside, movedIn);
        return failure;
      }
      hadOld_[i] = true;
    }
    movedAside = i + 1;
    if (beforeMoveIn) {
      if (auto allowed = beforeMoveIn(items_[i]); !allowed) {
        rollBack(movedAside, movedIn);
        return allowed;
      }
    }
    fs::rename(staging_ / items_[i], old, ec);
    if (ec) {
      const Error failure{"install " + items_[i].string() + ": " + ec.message()};
      rollBack(movedAside, movedIn);
      return failure;
    }
    movedIn = i + 1;
  }
  return {};
}

void PayloadSwap::rollBack(std::size_t movedAside, std::size_t movedIn) {
  std::error_code ec;
  for (std::size_t i = movedAside; i-- > 0;) {
    const fs::path current = installDir_ / items_[i];
    if (i < movedIn) {
      fs::rename(current, staging_ / items_[i], ec); // the new item back out
    }
    if (hadOld_[i]) {
      fs::rename(setAside_ / items_[i], current, ec);
    }
  }
}

} // namespace tovik::installer
