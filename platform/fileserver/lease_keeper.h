#pragma once
// Renews the leases of this process's connections on a store that several hosts share,
// from a thread of its own on a connection of its own, so that a station busy with a long
// DOS program (or one waiting for a key) keeps its connections, and one that is gone loses
// them once its lease runs out. Each round also clears the connections whose lease ran out.
// Wakes a few times per lease; costs nothing in between.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/fileserver/owner_process.h"
#include "platform/fileserver/store.h"
#include "platform/fileserver/types.h"

namespace fileserver {

class LeaseKeeper {
 public:
  LeaseKeeper(std::string location, int busyTimeoutMs, int leaseSeconds, OwnerProcess owner);
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;
  ~LeaseKeeper();

  // The thread starts with the first connection.
  void Add(ObjectId server, ConnectionNumber number);
  void Remove(ObjectId server, ConnectionNumber number);

 private:
  void Run();
  void Round(const std::set<std::pair<ObjectId, ConnectionNumber>>& held);

  const std::string location_;
  const int busyTimeoutMs_;
  const int leaseSeconds_;
  const OwnerProcess owner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::set<std::pair<ObjectId, ConnectionNumber>> held_;
  std::unique_ptr<Store> store_;  // the thread's own
  std::thread thread_;
};

}  // namespace fileserver
