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

// Deleter of a shared pointer to an object that library code made and handed
// out in a shared pointer of its own making, whose control block and deleter
// are code of that library too. The library's own pointer goes first, while
// the keeper (the library, or an object owned through a
// Plugin_object_deleter) still holds the library loaded; the keeper goes
// when this pointer's control block is freed.
template <typename T, typename Keeper> class Library_object_keeper
{
  public:
    Library_object_keeper(std::shared_ptr<T> object, Keeper keeper)
        : keeper_(std::move(keeper)), object_(std::move(object))
    {
    }

    void operator()(T*) { object_.reset(); }

  private:
    // Declared first so that it goes last.
    Keeper keeper_;
    std::shared_ptr<T> object_;
};

// The object owned anew so that the keeper, and with it the library that
// made the object, outlives every copy of the pointer. Null stays null.
template <typename T, typename Keeper>
std::shared_ptr<T> keep_library_loaded(std::shared_ptr<T> object, Keeper keeper)
{
    if (!object)
        return object;
    T* const raw = object.get();
    return std::shared_ptr<T>(raw, Library_object_keeper<T, Keeper>(std::move(object), std::move(keeper)));
}

} // namespace keldo::ext::bst::dll
