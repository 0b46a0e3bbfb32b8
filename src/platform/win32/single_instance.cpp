#include "platform/single_instance.hpp"

#include "platform/win32/wide.hpp"

namespace tovik::platform {

class SingleInstance::Impl {
public:
  explicit Impl(win32::UniqueHandle mutex) : mutex_(std::move(mutex)) {}

private:
  win32::UniqueHandle mutex_;
};

SingleInstance::SingleInstance() = default;
SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::SingleInstance(SingleInstance &&) noexcept = default;
SingleInstance &SingleInstance::operator=(SingleInstance &&) noexcept = default;
SingleInstance::~SingleInstance() = default;

Result<SingleInstance> acquireSingleInstance(const SingleInstanceKey &key) {
  win32::UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, win32::toWide(key.mutexName).c_str()));
  const DWORD error = ::GetLastError();
  if (!mutex.valid()) {
    return Error{"could not create single-instance mutex: " + win32::errorText(error)};
  }
  if (error == ERROR_ALREADY_EXISTS) {
    return SingleInstance();
  }
  return SingleInstance(std::make_unique<SingleInstance::Impl>(std::move(mutex)));
}

} // namespace tovik::platform
