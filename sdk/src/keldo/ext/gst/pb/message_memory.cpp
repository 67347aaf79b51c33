#include "keldo/ext/gst/pb/message_memory.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <new>

namespace keldo::ext::gst::pb
{

namespace
{

// One memory over a message's bytes. The memory that a buffer is made with
// holds the message; a share of it holds its parent instead (GStreamer keeps
// the parent alive) and leaves the message empty. One allocation per wrapped
// buffer memory, as GStreamer's own wrapped memory has.
struct Message_memory
{
    GstMemory memory;
    gpointer data; // the start of the bytes, also for shares
    std::shared_ptr<keldo::cmp::msg::Base_type_safe> message;
};

struct Message_allocator
{
    GstAllocator parent;
};

struct Message_allocator_class
{
    GstAllocatorClass parent_class;
};

Message_memory* new_memory(GstAllocator* allocator, GstMemory* parent, GstMemoryFlags flags, gpointer data,
                           gsize maxsize, gsize offset, gsize size)
{
    auto* memory = new (g_slice_alloc(sizeof(Message_memory))) Message_memory{};
    gst_memory_init(&memory->memory, flags, allocator, parent, maxsize, 0, offset, size);
    memory->data = data;
    return memory;
}

gpointer map_memory(GstMemory* memory, gsize, GstMapFlags)
{
    return reinterpret_cast<Message_memory*>(memory)->data;
}

void unmap_memory(GstMemory*) {}

GstMemory* share_memory(GstMemory* memory, gssize offset, gssize size)
{
    GstMemory* parent = memory->parent ? memory->parent : memory;
    if (size == -1)
        size = gssize(memory->size) - offset;
    // Read-only as its parent: a share never lets a writer at the bytes.
    const auto flags = GstMemoryFlags(GST_MINI_OBJECT_FLAGS(parent) | GST_MINI_OBJECT_FLAG_LOCK_READONLY);
    return &new_memory(memory->allocator, parent, flags, reinterpret_cast<Message_memory*>(memory)->data,
                       memory->maxsize, memory->offset + gsize(offset), gsize(size))
                ->memory;
}

void free_memory(GstAllocator*, GstMemory* memory)
{
    auto* held = reinterpret_cast<Message_memory*>(memory);
    held->~Message_memory();
    g_slice_free1(sizeof(Message_memory), held);
}

GstMemory* refuse_allocation(GstAllocator*, gsize, GstAllocationParams*)
{
    return nullptr;
}

void init_allocator_class(gpointer type_class, gpointer)
{
    auto* allocator_class = static_cast<GstAllocatorClass*>(type_class);
    // Memory of this kind only wraps messages; it allocates none of its own.
    allocator_class->alloc = &refuse_allocation;
    allocator_class->free = &free_memory;
}

void init_allocator(GTypeInstance* instance, gpointer)
{
    GstAllocator* allocator = GST_ALLOCATOR_CAST(instance);
    allocator->mem_type = "KeldoMessageMemory";
    allocator->mem_map = &map_memory;
    allocator->mem_unmap = &unmap_memory;
    allocator->mem_share = &share_memory;
    // Copies and spans: GStreamer's fallbacks (a copy is system memory).
    GST_OBJECT_FLAG_SET(allocator, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
}

// One allocator for the life of the process: memories refer to it.
GstAllocator* message_allocator()
{
    static GstAllocator* const allocator = []
    {
        const GType type = g_type_register_static_simple(
            GST_TYPE_ALLOCATOR, "KeldoMessageAllocator", sizeof(Message_allocator_class),
            &init_allocator_class, sizeof(Message_allocator), &init_allocator, GTypeFlags(0));
        auto* made = GST_ALLOCATOR_CAST(g_object_new(type, nullptr));
        gst_object_ref_sink(made);
        GST_OBJECT_FLAG_SET(made, GST_OBJECT_FLAG_MAY_BE_LEAKED);
        return made;
    }();
    return allocator;
}

} // namespace

GstBuffer* wrap_first_data(std::shared_ptr<keldo::cmp::msg::Base_type_safe> message)
{
    return wrap_data(std::move(message), 0);
}

GstBuffer* wrap_data(std::shared_ptr<keldo::cmp::msg::Base_type_safe> message, int index)
{
    gpointer data = nullptr;
    std::size_t size = 0;
    {
        const auto reader = message->read();
        if (index < 0 || index >= reader->data_size())
            return nullptr;
        const std::string& bytes = reader->data(index).buffer();
        // GStreamer takes the bytes as writable memory in its signature only:
        // the read-only flag keeps every writer to a copy.
        data = const_cast<char*>(bytes.data());
        size = bytes.size();
    }
    Message_memory* memory =
        new_memory(message_allocator(), nullptr, GST_MEMORY_FLAG_READONLY, data, size, 0, size);
    memory->message = std::move(message);
    GstBuffer* buffer = gst_buffer_new();
    gst_buffer_append_memory(buffer, &memory->memory);
    return buffer;
}

} // namespace keldo::ext::gst::pb
