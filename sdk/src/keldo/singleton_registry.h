// The registry of live singleton types and the accessor machinery that keeps
// one instance per type across every module of the process.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <utility>

namespace keldo
{

// The set of singleton types that have a live instance; a second instance of a
// registered type is refused.
class Singleton_registry
{
  public:
    // The live registry, created when none is alive.
    static std::shared_ptr<Singleton_registry> instance();
    // Makes the registry the live one for as long as its owners keep it; an
    // empty pointer throws keldo::Invalid_pointer and keeps the live one.
    static void set_instance(const std::shared_ptr<Singleton_registry>& registry);
    // Owners of the live registry (0 when none is alive).
    static long use_count();

    // Throws keldo::Singleton_registered_twice when the type is present already.
    void register_singleton(const std::type_info& type);
    void unregister_singleton(const std::type_info& type) noexcept;
    bool is_registered(const std::type_info& type) const;

  private:
    mutable std::mutex mutex_;
    // Type names rather than type_info addresses: a type seen from a plugin
    // built with hidden visibility has its own type_info object.
    std::unordered_set<std::string> registered_;
};

// Whether a slot's instance is still registered: set when it is made, and
// cleared by its deleter once the type is unregistered. Shared by the slot
// and the deleter, so that a deleter running after the slot is gone (at the
// process's end) touches nothing freed.
struct Singleton_release_state
{
    std::mutex mutex;
    std::condition_variable released;
    bool registered = false;
};

// Deleter of a singleton's owning pointer: unregisters the type, then lets go
// of the registry, tells the slot that a new instance may be made, then
// destroys the object (whose destructor may thus use a new instance).
template <typename T> class Registered_singleton_deleter
{
  public:
    Registered_singleton_deleter(std::shared_ptr<Singleton_registry> registry,
                                 std::shared_ptr<Singleton_release_state> release)
        : registry_(std::move(registry)), release_(std::move(release))
    {
    }

    void operator()(T* object)
    {
        if (registry_)
        {
            registry_->unregister_singleton(typeid(T));
            registry_.reset();
        }
        if (release_)
        {
            {
                std::lock_guard<std::mutex> lock(release_->mutex);
                release_->registered = false;
            }
            release_->released.notify_all();
            release_.reset();
        }
        delete object;
    }

  private:
    std::shared_ptr<Singleton_registry> registry_;
    std::shared_ptr<Singleton_release_state> release_;
};

// The accessor state of one singleton type. Keep it as a function-local static
// inside the SDK's own translation unit, so that every module reaches the same
// slot.
template <typename T> class Singleton_slot
{
  public:
    // The live instance, or a new one from make() (returning std::unique_ptr<T>)
    // registered in the registry. Once the last owner has let go, its release
    // may still be unregistering the type: a new instance waits for it rather
    // than meet the old registration.
    template <typename Make> std::shared_ptr<T> instance(Make&& make)
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (auto live = weak_.lock())
        {
            return live;
        }
        state_->released.wait(lock, [this] { return !state_->registered; });
        std::unique_ptr<T> object = make();
        auto registry = Singleton_registry::instance();
        registry->register_singleton(typeid(T));
        state_->registered = true;
        std::shared_ptr<T> owned(object.release(),
                                 Registered_singleton_deleter<T>(std::move(registry), state_));
        weak_ = owned;
        return owned;
    }

    long use_count() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return weak_.use_count();
    }

  private:
    std::shared_ptr<Singleton_release_state> state_ = std::make_shared<Singleton_release_state>();
    std::weak_ptr<T> weak_;
};

} // namespace keldo
