#include "platform/harness/baton.h"

namespace harness {

namespace {
Side Other(Side s) { return s == Side::kTest ? Side::kMachine : Side::kTest; }
}  // namespace

void Baton::Give(Side to) {
  {
    std::lock_guard lock(mutex_);
    holder_ = to;
    ++handovers_;
  }
  changed_.notify_all();
}

void Baton::WaitFor(Side self) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return holder_ == self; });
}

void Baton::Pass(Side self) {
  std::unique_lock lock(mutex_);
  holder_ = Other(self);
  ++handovers_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return holder_ == self; });
}

Side Baton::Holder() const {
  std::lock_guard lock(mutex_);
  return holder_;
}

uint64_t Baton::Handovers() const {
  std::lock_guard lock(mutex_);
  return handovers_;
}

}  // namespace harness
