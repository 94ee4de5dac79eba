#pragma once

// Move-only owner of one reference to a GLib object: a GObject by default, or
// a reference-counted boxed type given its own unref function (and its ref
// function, to take references of its own).

#include <glib-object.h>

#include <memory>
#include <string>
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

// Runs `job->run()` once on the main loop, then lets the job go. g_idle_add,
// unlike g_main_context_invoke, never runs it on the calling thread, not even
// when no thread owns the main context (after the loop has ended, while a
// worker still answers). A job the loop never runs goes with it.
template <class Job>
void post_to_main_loop(std::unique_ptr<Job> job) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        static_cast<Job*>(data)->run();
        return G_SOURCE_REMOVE;
      },
      job.release(), &destroy_owned<Job>);
}

// Owns the GError a call reports through its GError** argument.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { g_clear_error(&error_); }

  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const { return error_ && error_->message ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

}  // namespace kestrova::shell::gtk
