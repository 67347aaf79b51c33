// A small Media Foundation object model over capture sources of our own:
// video capture devices and media files opened as sources, read by a reader
// whose blocking sample reads are completed on the source's thread. Every
// object is reached through a handle that shares it.
#pragma once

#include "keldo/ext/wmf/media_attributes.h"
#include "keldo/ext/wmf/media_type_names.h"
#include "keldo/ext/wmf/wmf_exception.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

namespace keldo::ext::wmf
{

namespace pimpl
{
class Capture_source;
class basic_media_source_reader_impl;
class media_source_reader_stream_impl;

struct media_type_impl
{
    Media_attributes attributes;
};

// The stream's reused frame memory; it only grows.
class media_buffer_impl
{
  public:
    virtual ~media_buffer_impl() = default;
    virtual void reserve(std::uint64_t size) = 0;
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t length() const { return length_; }

  protected:
    std::uint64_t capacity_ = 0;
    std::uint64_t length_ = 0;
};

class memory_media_buffer final : public media_buffer_impl
{
  public:
    // A size beyond 32 bits throws keldo::Bad_cast_to.
    void reserve(std::uint64_t size) override;
    std::uint8_t* data() { return memory_.get(); }

  private:
    std::unique_ptr<std::uint8_t[]> memory_;
};

struct media_sample_impl;
} // namespace pimpl

class media_type
{
  public:
    // An empty media type.
    media_type();
    explicit media_type(Media_attributes attributes);

    enum major_type major_type() const;
    minor_media_type minor_type() const;
    void set_major_type(enum major_type type);
    void set_video_type(video_type type);
    media_type clone() const;

    const Media_attributes& attributes() const { return impl_->attributes; }
    Media_attributes& attributes() { return impl_->attributes; }
    // Whether the two handles share one object.
    bool same_object(const media_type& other) const { return impl_ == other.impl_; }

  private:
    std::shared_ptr<pimpl::media_type_impl> impl_;
};

class video_media_type_details
{
  public:
    video_media_type_details() = default;
    explicit video_media_type_details(media_type type) : type_(std::move(type)) {}

    explicit operator bool() const { return type_.has_value(); }

    std::pair<std::uint32_t, std::uint32_t> frame_rate() const;
    std::uint32_t width() const;
    std::uint32_t height() const;
    // 0 when the type has none.
    std::int32_t default_stride() const;
    // boost::bad_get for a type that is not video.
    enum video_type video_type() const;
    const media_type& type() const { return *type_; }

  private:
    std::optional<media_type> type_;
};

// Empty for a media type that is not video.
video_media_type_details make_video_media_type_details(const media_type& type);

class media_buffer_data
{
  public:
    explicit media_buffer_data(std::shared_ptr<pimpl::memory_media_buffer> buffer) : buffer_(std::move(buffer)) {}
    const std::uint8_t* data() const { return buffer_->data(); }

  private:
    std::shared_ptr<pimpl::memory_media_buffer> buffer_;
};

class media_sample
{
  public:
    media_sample() = default;
    explicit media_sample(std::shared_ptr<pimpl::media_sample_impl> impl) : impl_(std::move(impl)) {}

    explicit operator bool() const { return impl_ != nullptr; }
    bool has_sample() const;
    bool is_clean_point() const;
    const media_type& type() const;
    std::uint64_t length() const;
    media_buffer_data lock() const;
    // The buffer that the sample's bytes live in (the stream's).
    const pimpl::memory_media_buffer* buffer() const;

  private:
    std::shared_ptr<pimpl::media_sample_impl> impl_;
};

class mf_service_consumer
{
  public:
    virtual ~mf_service_consumer() = default;
    virtual void on_service_shutdown() = 0;
};

// The start-up guard: its stop first stops every registered reader.
class mf_service
{
  public:
    mf_service();
    ~mf_service();
    mf_service(const mf_service&) = delete;
    mf_service& operator=(const mf_service&) = delete;

    void start();
    void stop();
    bool started() const { return started_; }
    // How often start really started (for tests).
    int start_count() const { return start_count_; }

    void add_consumer(mf_service_consumer* consumer);
    void remove_consumer(mf_service_consumer* consumer);

  private:
    std::mutex mutex_;
    std::vector<mf_service_consumer*> consumers_;
    bool started_ = false;
    int start_count_ = 0;
};

class media_source_stream
{
  public:
    const std::vector<media_type>& media_types() const { return types_; }
    std::uint64_t index() const { return index_; }

  private:
    friend class pimpl::basic_media_source_reader_impl;
    std::vector<media_type> types_;
    std::uint64_t index_ = 0;
};

class media_source_reader_stream
{
  public:
    media_source_reader_stream() = default;
    media_source_reader_stream(std::shared_ptr<media_source_stream> source,
                               std::shared_ptr<pimpl::media_source_reader_stream_impl> impl)
        : source_(std::move(source)), impl_(std::move(impl))
    {
    }

    const std::vector<media_type>& media_types() const { return source_->media_types(); }
    bool readable() const;
    // Blocks until the source delivers, reports an error or the end, or the
    // reader stops; a failure while filling the sample throws here.
    media_sample read_sample() const;
    void set_current_media_type(const media_type& type) const;
    media_type current_media_type() const;
    // The candidate of the lowest score, cloned; the frame rate counts when given.
    std::optional<media_type>
    select_media_type(std::uint32_t width, std::uint32_t height, video_type type,
                      std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_rate = std::nullopt) const;

  private:
    std::shared_ptr<media_source_stream> source_;
    std::shared_ptr<pimpl::media_source_reader_stream_impl> impl_;
};

// The score of one candidate against the request (lower is closer).
std::int64_t media_type_score(const media_type& candidate, std::uint32_t width, std::uint32_t height,
                              video_type type, std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_rate);

class media_source_reader
{
  public:
    explicit media_source_reader(std::shared_ptr<pimpl::basic_media_source_reader_impl> impl)
        : impl_(std::move(impl))
    {
    }

    std::size_t stream_count() const;
    media_source_reader_stream stream(std::size_t index) const;
    std::vector<media_type> native_media_types(std::size_t index) const;
    bool stopped() const;

  private:
    std::shared_ptr<pimpl::basic_media_source_reader_impl> impl_;
};

using capture_device = std::pair<std::string, std::u16string>;

// (friendly name, symbolic link) of every video capture device.
std::vector<capture_device> list_video_capture_devices();
media_source_reader open_video_reader(mf_service& service, const capture_device& device);
media_source_reader open_video_file_reader(mf_service& service, const std::string& path);
// A reader on a source of the caller's.
media_source_reader open_video_source_reader(mf_service& service, std::unique_ptr<pimpl::Capture_source> source);

// The platform's apartment set-up has nothing to do here.
inline void co_initialize() {}
inline void co_uninitialize() {}

} // namespace keldo::ext::wmf

#pragma GCC visibility pop
