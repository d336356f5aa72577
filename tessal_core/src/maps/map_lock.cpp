#include "tessal_core/src/maps/map_lock.hpp"

#include <cerrno>
#include <system_error>

namespace tessal_core::maps {
namespace {

void check(int result, const char* what) {
  if (result != 0) throw std::system_error(result, std::generic_category(), what);
}

}  // namespace

MapLock::MapLock() {
  pthread_rwlockattr_t attributes;
  check(pthread_rwlockattr_init(&attributes), "map lock attributes");
  // Writers first: readers arriving while a writer waits queue behind it.
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  const int result = pthread_rwlock_init(&rwlock_, &attributes);
  pthread_rwlockattr_destroy(&attributes);
  check(result, "map lock");
}

MapLock::~MapLock() { pthread_rwlock_destroy(&rwlock_); }

void MapLock::lock() { check(pthread_rwlock_wrlock(&rwlock_), "map lock (exclusive)"); }
bool MapLock::try_lock() { return pthread_rwlock_trywrlock(&rwlock_) == 0; }
void MapLock::unlock() { pthread_rwlock_unlock(&rwlock_); }

void MapLock::lock_shared() {
  int result;
  // The reader count can run out only with absurd numbers of threads; wait it out.
  while ((result = pthread_rwlock_rdlock(&rwlock_)) == EAGAIN) {
  }
  check(result, "map lock (shared)");
}
bool MapLock::try_lock_shared() { return pthread_rwlock_tryrdlock(&rwlock_) == 0; }
void MapLock::unlock_shared() { pthread_rwlock_unlock(&rwlock_); }

}  // namespace tessal_core::maps
