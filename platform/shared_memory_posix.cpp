/*
 * Implements SharedMemory as a thin owner of a MappedSegment: Create and Open both get their
 * segment through GetBlock, and the object then forwards data() and size() to it.
 */
#include "platform/shared_memory.h"

#include "platform/internal/shm_segment.h"
#include "platform/last_error.h"

namespace plat {

namespace {

constexpr const char* kBlockKind = "shm";

// A create_size of 0 asks for an existing block only; any other value allows one to be made.
std::unique_ptr<shm::MappedSegment> GetBlock(const std::string& name, size_t create_size) {
  const std::string path = shm::ObjectPath(kBlockKind, name);
  if (path.empty()) return nullptr;
  return shm::MappedSegment::Get(path, create_size, nullptr);
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t size) {
  // Refused here because GetBlock would take 0 as a request to open, not create.
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_ptr<shm::MappedSegment> segment = GetBlock(name, size);
  if (!segment) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(segment)));
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name) {
  std::unique_ptr<shm::MappedSegment> segment = GetBlock(name, 0);
  if (!segment) return nullptr;
  return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(segment)));
}

SharedMemory::SharedMemory(std::unique_ptr<shm::MappedSegment> segment) : segment_(std::move(segment)) {}

SharedMemory::~SharedMemory() = default;

void* SharedMemory::data() const { return segment_->data(); }

size_t SharedMemory::size() const { return segment_->size(); }

}  // namespace plat
