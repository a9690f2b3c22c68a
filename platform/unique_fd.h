// The owner of one file descriptor.
//
// Every layer that holds a descriptor holds it in a UniqueFd, so that it is
// closed exactly once, on every way out. Move-only: a moved-from owner holds
// nothing. An owner is used by one thread at a time; a descriptor that
// several threads reach (a pipe connection's) stays inside the object whose
// contract says who may do what with it.
#pragma once

namespace plat {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd` over; a negative value holds nothing.
  explicit UniqueFd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor, -1 when none is held. It stays owned here.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it; the owner then holds none.
  int Release();

  // Closes the descriptor held (if any) and takes `fd` over. errno is left
  // as it was, so a failure path may close first and report errno after.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace plat
