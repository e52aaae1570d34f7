#pragma once
// Owning reference to a GObject: unrefs on destruction; copy and move are
// deleted so ownership never silently changes hands.

#include <glib-object.h>

namespace jb::host::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over one reference (a "transfer full" return value).
  explicit GObjectPtr(T* adopted) : ptr_(adopted) {}
  ~GObjectPtr() {
    if (ptr_ != nullptr) g_object_unref(ptr_);
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;

  void reset(T* adopted) {
    if (ptr_ != nullptr) g_object_unref(ptr_);
    ptr_ = adopted;
  }
  T* get() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace jb::host::gtk
