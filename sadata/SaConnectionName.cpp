#include "sadata/SaDbBase.h"
#include "vcl/DateTime.h"
#include "vcl/Mutex.h"

std::string SaConnectionName() {
  int hour = 0, minute = 0, second = 0, msec = 0;
  vcl::DecodeTime(vcl::Now(), hour, minute, second, msec);
  std::string name = "cn" + std::to_string(hour) + "_" + std::to_string(minute) + "_" +
                     std::to_string(second) + "_" + std::to_string(msec);
  // Two connects in one millisecond would give the server two connections
  // of one name.
  static vcl::Mutex lock;
  static std::string last;
  static int repeats = 0;
  vcl::MutexLock guard(lock);
  if (name == last) return name + "_" + std::to_string(++repeats);
  last = name;
  repeats = 0;
  return name;
}
