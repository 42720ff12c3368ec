#include "platform/fileserver/lease_keeper.h"

#include <chrono>

namespace fileserver {

LeaseKeeper::LeaseKeeper(std::string location, int busyTimeoutMs, int leaseSeconds,
                         OwnerProcess owner)
    : location_(std::move(location)), busyTimeoutMs_(busyTimeoutMs),
      leaseSeconds_(leaseSeconds), owner_(owner) {}

LeaseKeeper::~LeaseKeeper() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LeaseKeeper::Add(ObjectId server, ConnectionNumber number) {
  std::lock_guard lock(mutex_);
  held_.emplace(server, number);
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void LeaseKeeper::Remove(ObjectId server, ConnectionNumber number) {
  std::lock_guard lock(mutex_);
  held_.erase({server, number});
}

void LeaseKeeper::Run() {
  // A third of the lease apart: one late round still renews in time.
  const auto interval = std::chrono::milliseconds(leaseSeconds_ * 1000 / 3);
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, interval, [this] { return stop_; })) {
    const auto held = held_;
    lock.unlock();
    Round(held);
    lock.lock();
  }
}

void LeaseKeeper::Round(const std::set<std::pair<ObjectId, ConnectionNumber>>& held) {
  try {
    if (!store_) store_ = OpenStore(location_, busyTimeoutMs_);
    for (const auto& [server, number] : held) {
      // The owner is part of the key: a number swept and taken by another station while
      // this one was cut off stays the other's.
      store_->Sql("UPDATE connections SET lease_until = network_clock() + ? WHERE server = ? "
                  "AND number = ? AND owner_pid = ? AND owner_start = ? AND standing = 0")
          .Bind(leaseSeconds_, server, number, owner_.pid, owner_.startTime)
          .Run();
    }
    Transaction t(*store_);
    // Only once the server has been there a whole lease: a station cannot renew while the
    // server is down, and every live one has renewed since it came back.
    store_->Sql("DELETE FROM connections WHERE standing = 0 AND lease_until < network_clock() "
                "AND network_clock() >= ?")
        .Bind(store_->ServingSince() + leaseSeconds_)
        .Run();
    t.Commit();
  } catch (const DatabaseError&) {
    // The server is away; the next round tries again on a connection of its own.
  }
}

}  // namespace fileserver
