#include "recognition/math/onednn.hpp"

#include <omp.h>

#include <cstdio>
#include <cstdlib>

namespace tovik::recognition::math::onednn {

const dnnl::engine &cpu() {
  static const dnnl::engine kEngine(dnnl::engine::kind::cpu, 0);
  return kEngine;
}

void check(dnnl_status_t status, const char *what) {
  if (status != dnnl_success) {
    std::fprintf(stderr, "onednn %s failed with status %d\n", what, static_cast<int>(status));
    std::abort();
  }
}

void execute(const Prepared &prepared, std::unordered_map<int, dnnl::memory> args) {
  thread_local std::vector<unsigned char> scratch;
  thread_local dnnl::stream stream(cpu());
  if (scratch.size() < prepared.scratchpad.get_size()) {
    scratch.resize(prepared.scratchpad.get_size());
  }
  args.emplace(DNNL_ARG_SCRATCHPAD, dnnl::memory(prepared.scratchpad, cpu(), scratch.data()));
  prepared.primitive.execute(stream, args);
  stream.wait();
}

namespace {
// About a millisecond of one core's work: below it a kernel runs on the calling thread.
constexpr std::size_t kParallelWork = std::size_t{1} << 24U;
} // namespace

ThreadBudget::ThreadBudget(std::size_t work) {
  if (work < kParallelWork && omp_get_max_threads() > 1) {
    previous_ = omp_get_max_threads();
    omp_set_num_threads(1);
  }
}

ThreadBudget::~ThreadBudget() {
  if (previous_ != 0) {
    omp_set_num_threads(previous_);
  }
}

} // namespace tovik::recognition::math::onednn
