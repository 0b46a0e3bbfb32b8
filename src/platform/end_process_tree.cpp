#include "common/paths.hpp"
#include "platform/process_info.hpp"
#include "platform/process_list.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tovik::platform {

Status endProcessTree(std::int64_t processId, const std::filesystem::path &program) {
  if (processId <= 0) {
    return Error{"end process: invalid process id"};
  }
  // Collected first, while the parent links still hold; then ended root first so nothing
  // new is started under it.
  const auto running = listProcesses();
  const auto root =
      std::find_if(running.begin(), running.end(), [processId](const ProcessEntry &p) { return p.id == processId; });
  if (root == running.end()) {
    return {}; // gone already
  }
  if (root->image.empty() || !sameFile(root->image, program)) {
    return Error{"end process " + std::to_string(processId) + ": it does not run " + pathToUtf8(program)};
  }
  std::vector<ProcessEntry> tree{*root};
  for (std::size_t next = 0; next < tree.size(); ++next) {
    const ProcessEntry parent = tree[next];
    for (const ProcessEntry &p : running) {
      const bool child = p.parentId == parent.id && p.id != parent.id && p.startTime != 0 && parent.startTime != 0 &&
                         p.startTime >= parent.startTime;
      if (child && std::none_of(tree.begin(), tree.end(), [&p](const ProcessEntry &m) { return m.id == p.id; })) {
        tree.push_back(p);
      }
    }
  }
  Status status;
  for (const ProcessEntry &member : tree) {
    if (member.id == processId) {
      status = killProcessNow(member);
    } else {
      (void)killProcessNow(member);
    }
  }
  return status;
}

} // namespace tovik::platform
