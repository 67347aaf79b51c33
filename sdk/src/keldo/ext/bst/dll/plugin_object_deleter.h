// Ownership of objects that a loaded library made: the library stays loaded
// until the last of its objects is gone.
#pragma once

#include <boost/dll/shared_library.hpp>

#include <memory>
#include <utility>

namespace keldo::ext::bst::dll
{

using Shared_library = std::shared_ptr<boost::dll::shared_library>;

// Deleter of a shared pointer to an object made by library code. The object
// is deleted through its virtual destructor (the library's code); the
// deleter's own library reference goes only when the pointer's control block
// is freed, after that destructor has returned.
template <typename T> class Plugin_object_deleter
{
  public:
    explicit Plugin_object_deleter(Shared_library library) : library_(std::move(library)) {}

    void operator()(T* object) const { delete object; }

    const Shared_library& library() const { return library_; }

  private:
    Shared_library library_;
};

// Owns the object through a Plugin_object_deleter holding the library.
template <typename T> std::shared_ptr<T> own_plugin_object(T* object, Shared_library library)
{
    return std::shared_ptr<T>(object, Plugin_object_deleter<T>(std::move(library)));
}

} // namespace keldo::ext::bst::dll
