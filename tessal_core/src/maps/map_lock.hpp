// The reader-writer lock of a map.
//
// Queries share it and changes take it exclusively, as with std::shared_mutex.
// The difference is fairness: glibc's std::shared_mutex lets new readers in
// while a writer waits, so a few threads querying back to back (the sound
// thread, match threads) can keep a writer out indefinitely. This lock makes
// new readers queue behind a waiting writer, so a change waits only for the
// queries already running. It meets the SharedMutex requirements and works
// with std::shared_lock and std::unique_lock. Not recursive: a thread that
// holds it must not take it again.
#pragma once

#include <pthread.h>

namespace tessal_core::maps {

class MapLock {
 public:
  MapLock();
  ~MapLock();
  MapLock(const MapLock&) = delete;
  MapLock& operator=(const MapLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t rwlock_;
};

}  // namespace tessal_core::maps
