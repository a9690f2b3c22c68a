// TStream: a sequence of bytes read and written at a position, as blob
// fields hand out their values. Implementations say what each call does at
// their limits; none raises for a short read or write, which the count
// returned shows.
#pragma once

#include <cstdint>

namespace vcl {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Copies up to `count` bytes from the position into `buffer`, advances
  // the position and returns the number copied (0 at the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes `count` bytes at the position, advances it and returns the
  // count it reports as written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position relative to `origin`; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  int64_t Size() {
    int64_t position = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
  }
};

}  // namespace vcl
