// The registry of live singleton types and the accessor machinery that keeps
// one instance per type across every module of the process.
#pragma once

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

// Deleter of a singleton's owning pointer: unregisters the type, then lets go
// of the registry, then destroys the object.
template <typename T> class Registered_singleton_deleter
{
  public:
    explicit Registered_singleton_deleter(std::shared_ptr<Singleton_registry> registry)
        : registry_(std::move(registry))
    {
    }

    void operator()(T* object)
    {
        if (registry_)
        {
            registry_->unregister_singleton(typeid(T));
            registry_.reset();
        }
        delete object;
    }

  private:
    std::shared_ptr<Singleton_registry> registry_;
};

// The accessor state of one singleton type. Keep it as a function-local static
// inside the SDK's own translation unit, so that every module reaches the same
// slot.
template <typename T> class Singleton_slot
{
  public:
    // The live instance, or a new one from make() (returning std::unique_ptr<T>)
    // registered in the registry.
    template <typename Make> std::shared_ptr<T> instance(Make&& make)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto live = weak_.lock())
        {
            return live;
        }
        std::unique_ptr<T> object = make();
        auto registry = Singleton_registry::instance();
        registry->register_singleton(typeid(T));
        std::shared_ptr<T> owned(object.release(), Registered_singleton_deleter<T>(std::move(registry)));
        weak_ = owned;
        return owned;
    }

    long use_count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return weak_.use_count();
    }

  private:
    mutable std::mutex mutex_;
    std::weak_ptr<T> weak_;
};

} // namespace keldo
