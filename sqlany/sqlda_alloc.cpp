// alloc_sqlda / fill_sqlda / free_sqlda / free_filled_sqlda. The library
// remembers every descriptor it made, so a free of a foreign pointer is
// ignored and fill storage is always released with its descriptor.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "sqlany/entry_guard.h"
#include "sqlany/sqlca.h"
#include "sqlany/sqlda_convert.h"
#include "vcl/Mutex.h"

using sqlany::client::GuardEntry;
using sqlany::client::StorageSize;

namespace {

struct Allocation {
  // Null until the first fill_sqlda. One block serves all variables, so replacing a variable's
  // sqldata loses nothing: the block is freed through this pointer.
  void* data = nullptr;  // storage given by fill_sqlda
};

vcl::Mutex g_mu;
std::unordered_map<SQLDA*, Allocation>& Allocations() REQUIRES(g_mu) {
  // Made on the heap and never destroyed, so a free that comes late in program exit still finds
  // the map.
  static auto* allocations = new std::unordered_map<SQLDA*, Allocation>();
  return *allocations;
}

// alloc_sqlda reserves the indicators behind the sqln variables of the same block, so sqln must
// keep the value it was made with.
int16_t* OwnIndicators(SQLDA* da) {
  return reinterpret_cast<int16_t*>(reinterpret_cast<char*>(da) + SQLDASIZE(da->sqln));
}

// Rounds up to a multiple of 8, so each variable starts aligned for an 8-byte number: 1 gives 8, 8
// stays 8, 9 gives 16.
size_t Align(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

}  // namespace

extern "C" {

SQLDA* alloc_sqlda(unsigned int numvar) {
  return GuardEntry(nullptr, static_cast<SQLDA*>(nullptr), [&]() -> SQLDA* {
    // sqln is a signed 16-bit field, and 32767 is the most it holds.
    if (numvar > 32767) return nullptr;
    size_t size = SQLDASIZE(numvar) + numvar * sizeof(int16_t);
    auto* da = static_cast<SQLDA*>(std::calloc(1, size < sizeof(SQLDA) ? sizeof(SQLDA) : size));
    if (!da) return nullptr;
    std::memcpy(da->sqldaid, "SQLDA   ", 8);
    da->sqldabc = static_cast<int32_t>(SQLDASIZE(numvar));
    da->sqln = static_cast<int16_t>(numvar);
    da->sqld = 0;
    int16_t* indicators = OwnIndicators(da);
    for (unsigned int i = 0; i < numvar; ++i) da->sqlvar[i].sqlind = &indicators[i];
    vcl::MutexLock lock(g_mu);
    std::unique_ptr<SQLDA, void (*)(void*)> owned(da, std::free);  // until it is on the list
    Allocations()[da] = Allocation{};
    return owned.release();
  });
}

SQLDA* fill_sqlda(SQLDA* da) {
  return GuardEntry(nullptr, static_cast<SQLDA*>(nullptr), [&]() -> SQLDA* {
    if (!da) return nullptr;
    vcl::MutexLock lock(g_mu);
    auto it = Allocations().find(da);
    if (it == Allocations().end()) return nullptr;
    // A describe may set sqld above sqln to tell how many are needed; only sqln variables exist.
    int count = da->sqld < da->sqln ? da->sqld : da->sqln;
    if (count < 0) count = 0;
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += Align(StorageSize(da->sqlvar[i]));
    char* block = static_cast<char*>(std::calloc(1, total ? total : 1));
    if (!block) return nullptr;
    // Freed only once the new block exists: a failed calloc leaves the descriptor with its old
    // storage.
    std::free(it->second.data);
    it->second.data = block;
    int16_t* indicators = OwnIndicators(da);
    size_t offset = 0;
    for (int i = 0; i < count; ++i) {
      SQLVAR& var = da->sqlvar[i];
      var.sqldata = block + offset;
      offset += Align(StorageSize(var));
      if (!var.sqlind) var.sqlind = &indicators[i];
    }
    return da;
  });
}

void free_filled_sqlda(SQLDA* da) { free_sqlda(da); }

void free_sqlda(SQLDA* da) {
  GuardEntry(nullptr, [&] {
    if (!da) return;
    vcl::MutexLock lock(g_mu);
    auto it = Allocations().find(da);
    if (it == Allocations().end()) return;
    std::free(it->second.data);
    Allocations().erase(it);
    std::free(da);
  });
}

}  // extern "C"
