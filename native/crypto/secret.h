#pragma once
// Buffers for secret material (keys, passwords, phrases, secret values) that
// overwrite their contents with zeros when they are destroyed or assigned
// over, and helpers that wipe ordinary containers in place.
//
// Copies are explicit (`clone`); moves hand the heap buffer over, so no
// second copy of the bytes is left behind. Neither type is thread-safe.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/common/bytes.h"

namespace jb::crypto {

// Overwrites the bytes with zeros in a way the compiler may not drop.
void wipe_memory(void* data, std::size_t size);
void wipe(std::span<std::uint8_t> bytes);
void wipe(std::span<char> bytes);
// Zeros the contents, then empties the container.
void wipe(Bytes& bytes);
void wipe(std::string& text);

template <class T>
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::size_t size) : data_(size) {}
  // Copies `bytes`; the caller remains responsible for its own copy.
  explicit SecretBuffer(std::span<const T> bytes) : data_(bytes.begin(), bytes.end()) {}
  ~SecretBuffer() { clear(); }

  SecretBuffer(SecretBuffer&& other) noexcept : data_(std::move(other.data_)) { other.data_.clear(); }
  SecretBuffer& operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
      clear();
      data_ = std::move(other.data_);
      other.data_.clear();
    }
    return *this;
  }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  // Zeros the contents and leaves the buffer empty.
  void clear() {
    wipe_memory(data_.data(), data_.size() * sizeof(T));
    data_.clear();
  }

  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  std::span<T> mutable_span() { return {data_.data(), data_.size()}; }
  std::span<const T> span() const { return {data_.data(), data_.size()}; }

 private:
  std::vector<T> data_;
};

// Key material and other secret bytes.
class SecretBytes : public SecretBuffer<std::uint8_t> {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : SecretBuffer(size) {}
  explicit SecretBytes(ByteView bytes) : SecretBuffer(bytes) {}
  ByteView view() const { return span(); }
  SecretBytes clone() const { return SecretBytes(span()); }
  // The first / last `count` bytes as a new buffer. REQUIRES: count <= size().
  SecretBytes prefix(std::size_t count) const { return SecretBytes(span().first(count)); }
  SecretBytes suffix(std::size_t count) const { return SecretBytes(span().last(count)); }
};

// Secret text (passwords, phrases, stored secret values), UTF-8.
class SecretString : public SecretBuffer<char> {
 public:
  SecretString() = default;
  explicit SecretString(std::size_t size) : SecretBuffer(size) {}
  explicit SecretString(std::string_view text) : SecretBuffer(std::span<const char>(text.data(), text.size())) {}
  std::string_view view() const { return {data(), size()}; }
  ByteView bytes() const { return as_bytes(view()); }
  SecretString clone() const { return SecretString(view()); }
};

// Copies `source` into a SecretString and wipes `source`, for secrets that
// arrive in ordinary strings (for example out of a parsed JSON message).
SecretString take_secret(std::string& source);

}  // namespace jb::crypto
