#pragma once

// Move-only owner of one reference to a GLib object: a GObject by default, or
// a reference-counted boxed type given its own unref function (and its ref
// function, to take references of its own).

#include <glib-object.h>

#include <memory>
#include <utility>

namespace kestrova::shell::gtk {

template <class T>
void unref_object(T* object) {
  g_object_unref(object);
}

template <class T>
T* ref_object(T* object) {
  return static_cast<T*>(g_object_ref(object));
}

// Asks a GObjectPtr to take a reference of its own.
struct RetainTag {
  explicit RetainTag() = default;
};
inline constexpr RetainTag retain{};

// A boxed type names its unref function, and its ref function too when it is
// to be retained: the default ref is g_object_ref, which is wrong for it.
// (Choosing the default by comparing function addresses is not a constant
// expression for a function from another library in every build.)
template <class T, void (*Unref)(T*) = &unref_object<T>, T* (*Ref)(T*) = &ref_object<T>>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  explicit GObjectPtr(T* object) : object_(object) {}
  // Takes a new reference to an object the caller only borrows (a "transfer
  // none" argument or result).
  GObjectPtr(T* object, RetainTag) : object_(object) {
    if (object_) Ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // Releases the reference held so far, then takes the other's.
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) Unref(object);
  }

 private:
  T* object_ = nullptr;
};

// Destroy notify for a C++ object whose ownership was handed to GLib with
// std::unique_ptr::release().
template <class T>
void destroy_owned(gpointer data) {
  std::unique_ptr<T> owned(static_cast<T*>(data));
}

}  // namespace kestrova::shell::gtk
