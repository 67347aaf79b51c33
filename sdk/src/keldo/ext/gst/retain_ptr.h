// Retain_ptr: one reference on a GStreamer object, released when the holder goes.
#pragma once

#include <gst/gst.h>

#include <utility>

namespace keldo::ext::gst
{

// Holds one reference on a GstObject (an element, pad, bus, template ...) and
// releases it with gst_object_unref. A floating reference handed in is sunk,
// so that "take over what GStreamer just made" and "keep what somebody else
// owns" both end with exactly one reference of this holder's own.
template <typename T> class Retain_ptr
{
  public:
    Retain_ptr() = default;
    // Takes over one reference of the caller's (a floating one is sunk, which
    // adds none).
    static Retain_ptr adopt(T* object)
    {
        Retain_ptr held;
        held.object_ = object;
        if (object && g_object_is_floating(object))
            gst_object_ref_sink(object);
        return held;
    }
    // Takes a reference of its own on an object that stays the caller's.
    static Retain_ptr retain(T* object)
    {
        Retain_ptr held;
        if (object)
            held.object_ = static_cast<T*>(gst_object_ref_sink(object));
        return held;
    }

    Retain_ptr(const Retain_ptr& other) : object_(other.object_)
    {
        if (object_)
            gst_object_ref(object_);
    }
    Retain_ptr(Retain_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Retain_ptr& operator=(Retain_ptr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Retain_ptr() { reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Drops the reference (if any).
    void reset()
    {
        if (T* object = std::exchange(object_, nullptr))
            gst_object_unref(object);
    }
    // Hands the reference to the caller, who releases it.
    T* release() { return std::exchange(object_, nullptr); }

  private:
    T* object_ = nullptr;
};

} // namespace keldo::ext::gst
