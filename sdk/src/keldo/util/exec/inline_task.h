// A move-only task without result that keeps a small callable inside itself:
// queueing a delivery then allocates nothing, where std::function allocates
// for anything larger than two pointers. Larger callables go to the heap.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace keldo::util::exec
{

template <std::size_t Capacity> class Basic_inline_task
{
  public:
    Basic_inline_task() noexcept = default;

    template <typename F, typename Callable = std::decay_t<F>,
              typename = std::enable_if_t<!std::is_same_v<Callable, Basic_inline_task> &&
                                          std::is_invocable_r_v<void, Callable&>>>
    Basic_inline_task(F&& f) // NOLINT: converts like std::function
    {
        if constexpr (fits<Callable>())
        {
            ::new (static_cast<void*>(&storage_)) Callable(std::forward<F>(f));
            operations_ = &inline_operations<Callable>;
        }
        else
        {
            ::new (static_cast<void*>(&storage_)) Callable*(new Callable(std::forward<F>(f)));
            operations_ = &heap_operations<Callable>;
        }
    }

    Basic_inline_task(Basic_inline_task&& other) noexcept { take(other); }
    Basic_inline_task& operator=(Basic_inline_task&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            take(other);
        }
        return *this;
    }
    Basic_inline_task(const Basic_inline_task&) = delete;
    Basic_inline_task& operator=(const Basic_inline_task&) = delete;
    ~Basic_inline_task() { reset(); }

    explicit operator bool() const noexcept { return operations_ != nullptr; }

    // Whether a task of this callable keeps it inside, without allocating.
    template <typename Callable> static constexpr bool stores_inline() { return fits<Callable>(); }

    // An empty task throws std::bad_function_call, like an empty std::function.
    void operator()()
    {
        if (!operations_)
            throw std::bad_function_call();
        operations_->call(&storage_);
    }

    void reset() noexcept
    {
        if (operations_)
        {
            operations_->destroy(&storage_);
            operations_ = nullptr;
        }
    }

  private:
    using Storage = std::aligned_storage_t<Capacity, alignof(std::max_align_t)>;

    struct Operations
    {
        void (*call)(Storage*);
        // Move-constructs into the first from the second and destroys the second.
        void (*move)(Storage*, Storage*) noexcept;
        void (*destroy)(Storage*) noexcept;
    };

    template <typename Callable> static constexpr bool fits()
    {
        return sizeof(Callable) <= Capacity && alignof(Callable) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Callable>;
    }

    template <typename Callable> static Callable& object(Storage* storage)
    {
        return *std::launder(reinterpret_cast<Callable*>(storage));
    }

    template <typename Callable>
    static constexpr Operations inline_operations{
        [](Storage* s) { object<Callable>(s)(); },
        [](Storage* to, Storage* from) noexcept
        {
            ::new (static_cast<void*>(to)) Callable(std::move(object<Callable>(from)));
            object<Callable>(from).~Callable();
        },
        [](Storage* s) noexcept { object<Callable>(s).~Callable(); }};

    template <typename Callable>
    static constexpr Operations heap_operations{[](Storage* s) { (*object<Callable*>(s))(); },
                                                [](Storage* to, Storage* from) noexcept {
                                                    ::new (static_cast<void*>(to))
                                                        Callable*(object<Callable*>(from));
                                                },
                                                [](Storage* s) noexcept { delete object<Callable*>(s); }};

    void take(Basic_inline_task& other) noexcept
    {
        operations_ = std::exchange(other.operations_, nullptr);
        if (operations_)
            operations_->move(&storage_, &other.storage_);
    }

    const Operations* operations_ = nullptr;
    Storage storage_;
};

// Room for a bus delivery: a message of two shared pointers and a name, and
// the receiver.
using Inline_task = Basic_inline_task<96>;

} // namespace keldo::util::exec
