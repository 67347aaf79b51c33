// Stream files of the simulated camera.
//
// Layout (little-endian, as written on this machine): the 8 bytes
// "KLDYBUG1", the frame count and the calibration length (32-bit each), the
// calibration text, then per frame the 288-byte image record (data pointer
// zero) followed by its data bytes.
#include "keldo/ext/pgr/sim/sim_state.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/regular_file.h"
#include "keldo/util/replace_file.h"

#include <cstring>

namespace
{
// Writes simulated recordings to disk and plays them back through the stream calls of the Ladybug
// interface. A context is created, then initialized with a path, which makes open_stream check the
// header and index where each frame starts; after that, images are read one by one until the end
// of the stream. Stopping closes the file, and the same context can be initialized again. The
// calls that work on an open stream hold the context's mutex and refuse to run unless its open
// flag is set. ladybugSimWriteStream needs no context and produces the layout that open_stream
// expects.
constexpr char stream_magic[8] = {'K', 'L', 'D', 'Y', 'B', 'U', 'G', '1'};
constexpr uint32_t max_frame_bytes = 1u << 30;
} // namespace

// The fields below the mutex are read and changed under it. calibration, offsets and next count
// only while open is true, since a failed open can leave them half filled.
struct LadybugStreamContextData
{
    std::mutex mutex;
    keldo::util::Regular_file_stream file;
    bool open = false;
    std::string calibration;
    // File position of each frame's image record, not of its data bytes.
    std::vector<std::streamoff> offsets;
    size_t next = 0;
    // Owns the bytes that the last image handed out points to.
    std::vector<unsigned char> frame;
};

using namespace keldo::ext::pgr::sim;

namespace
{

// Copies raw bytes into the value and returns false on a short read. T must be a plain type with
// the same memory layout as when it was written.
template <typename T> bool read_value(std::istream& in, T& value)
{
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

// Expects the caller to hold the mutex and to have cleared open, which is set again only once the
// whole index is built. On failure the caller closes the file.
LadybugError open_stream(LadybugStreamContextData& stream, const char* path)
{
    // A FIFO, device or folder is refused at once: none is a stream file.
    stream.file.close();
    // Error flags left by an earlier file, or by the close itself, would otherwise make the reads
    // below fail.
    stream.file.clear();
    if (!stream.file.open(path, std::ios::binary))
        return LADYBUG_FILE_ERROR;
    char magic[8];
    uint32_t frames = 0, calibration_size = 0;
    // The size limit is tested before the calibration buffer is allocated, so a damaged header
    // cannot ask for more than 1 MiB.
    if (!stream.file.read(magic, sizeof magic) || std::memcmp(magic, stream_magic, sizeof magic) != 0 ||
        !read_value(stream.file, frames) || !read_value(stream.file, calibration_size) ||
        calibration_size > (1u << 20))
        return LADYBUG_FILE_ERROR;
    stream.calibration.assign(calibration_size, '\0');
    if (!stream.file.read(stream.calibration.data(), calibration_size))
        return LADYBUG_FILE_ERROR;
    stream.offsets.clear();
    // Hops from record to record without loading image data. With 300 bytes of calibration the
    // first record is at 8 + 4 + 4 + 300 = 316; if it announces 18432 data bytes, the next is at
    // 316 + 288 + 18432 = 19036.
    for (uint32_t i = 0; i < frames; ++i)
    {
        std::streamoff at = stream.file.tellg();
        LadybugImage record{};
        if (!read_value(stream.file, record) || record.uiDataSizeBytes > max_frame_bytes)
            return LADYBUG_FILE_ERROR;
        stream.file.seekg(record.uiDataSizeBytes, std::ios::cur);
        if (!stream.file)
            return LADYBUG_FILE_ERROR;
        stream.offsets.push_back(at);
    }
    stream.next = 0;
    stream.open = true;
    return LADYBUG_OK;
}

} // namespace

extern "C"
{

    LadybugError ladybugCreateStreamContext(LadybugStreamContext* context)
    {
        KELDO_LADYBUG_ENTER("ladybugCreateStreamContext");
        if (!context)
            return LADYBUG_INVALID_ARGUMENT;
        *context = new LadybugStreamContextData;
        return LADYBUG_OK;
    }

    // No other call may still be using the context, because its mutex is destroyed with it. The
    // caller's pointer is nulled, so destroying it a second time returns LADYBUG_INVALID_CONTEXT.
    LadybugError ladybugDestroyStreamContext(LadybugStreamContext* context)
    {
        KELDO_LADYBUG_ENTER("ladybugDestroyStreamContext");
        if (!context || !*context)
            return LADYBUG_INVALID_CONTEXT;
        delete *context;
        *context = nullptr;
        return LADYBUG_OK;
    }

    LadybugError ladybugInitializeStreamForReading(LadybugStreamContext context, const char* path,
                                                   bool asynchronous)
    {
        KELDO_LADYBUG_ENTER("ladybugInitializeStreamForReading",
                            std::string(path ? path : "null") + (asynchronous ? " 1" : " 0"));
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        if (!path)
            return LADYBUG_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(context->mutex);
        // Cleared first, so that a failed open does not leave the context looking usable with the
        // previous file's index.
        context->open = false;
        LadybugError result = open_stream(*context, path);
        if (result != LADYBUG_OK)
            context->file.close();
        return result;
    }

    LadybugError ladybugGetStreamConfigFile(LadybugStreamContext context, const char* path)
    {
        KELDO_LADYBUG_ENTER("ladybugGetStreamConfigFile", path ? path : "null");
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        if (!path)
            return LADYBUG_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(context->mutex);
        if (!context->open)
            return LADYBUG_NOT_INITIALIZED;
        // Replaced whole; a FIFO or device there takes it in place, within
        // the in-place deadline.
        return keldo::util::replace_file(path, context->calibration,
                                         keldo::util::Replaced_mode::Keep_existing_or_umask)
                   ? LADYBUG_FILE_ERROR
                   : LADYBUG_OK;
    }

    LadybugError ladybugGetStreamNumOfImages(LadybugStreamContext context, uint32_t* count)
    {
        KELDO_LADYBUG_ENTER("ladybugGetStreamNumOfImages");
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        if (!count)
            return LADYBUG_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(context->mutex);
        if (!context->open)
            return LADYBUG_NOT_INITIALIZED;
        *count = static_cast<uint32_t>(context->offsets.size());
        return LADYBUG_OK;
    }

    // On success the image's data pointer refers to the context's own buffer, so the caller must
    // copy the bytes before the next read or before destroying the context. On failure neither the
    // image nor next changes, and the following call tries the same frame again.
    LadybugError ladybugReadImageFromStream(LadybugStreamContext context, LadybugImage* image)
    {
        KELDO_LADYBUG_ENTER("ladybugReadImageFromStream");
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        if (!image)
            return LADYBUG_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> lock(context->mutex);
        if (!context->open)
            return LADYBUG_NOT_INITIALIZED;
        if (context->next >= context->offsets.size())
            return LADYBUG_END_OF_STREAM;
        auto& file = context->file;
        // A failed earlier read leaves error flags that would block the seek.
        file.clear();
        file.seekg(context->offsets[context->next]);
        LadybugImage record{};
        if (!read_value(file, record))
            return LADYBUG_FILE_ERROR;
        context->frame.assign(record.uiDataSizeBytes, 0);
        if (!file.read(reinterpret_cast<char*>(context->frame.data()), record.uiDataSizeBytes))
            return LADYBUG_FILE_ERROR;
        // Replaces the pointer value stored in the file, which means nothing in this process.
        record.pData = context->frame.data();
        *image = record;
        ++context->next;
        return LADYBUG_OK;
    }

    LadybugError ladybugStopStream(LadybugStreamContext context)
    {
        KELDO_LADYBUG_ENTER("ladybugStopStream");
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        std::lock_guard<std::mutex> lock(context->mutex);
        if (!context->open)
            return LADYBUG_NOT_INITIALIZED;
        context->open = false;
        context->file.close();
        return LADYBUG_OK;
    }

    // Does not go through KELDO_LADYBUG_ENTER, so it is neither logged nor open to injected
    // failures.
    LadybugError ladybugSimWriteStream(const char* path, const LadybugSimStreamSettings* settings)
    {
        if (!path || !settings || settings->columns < 2 || settings->rows < 2)
            return LADYBUG_INVALID_ARGUMENT;
        std::string calibration = calibration_text(default_calibration());
        if (settings->calibrationPath)
        {
            auto file = keldo::util::read_file(settings->calibrationPath);
            if (file.failure)
                return LADYBUG_FILE_ERROR;
            calibration = std::move(file.bytes);
        }
        // A supplied text that does not parse is still embedded as it is, while the frames are
        // drawn with the default poses.
        auto poses = parse_calibration(calibration).value_or(default_calibration());
        keldo::util::Regular_file_stream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out)
            return LADYBUG_FILE_ERROR;
        uint32_t frames = settings->frames, calibration_size = static_cast<uint32_t>(calibration.size());
        out.write(stream_magic, sizeof stream_magic);
        out.write(reinterpret_cast<const char*>(&frames), sizeof frames);
        out.write(reinterpret_cast<const char*>(&calibration_size), sizeof calibration_size);
        out << calibration;
        for (uint32_t i = 0; i < frames; ++i)
        {
            auto data = synthesize_frame(poses, settings->columns, settings->rows, settings->dataFormat,
                                         settings->stippledFormat, i);
            LadybugImage record{};
            record.uiCols = settings->columns;
            record.uiRows = settings->rows;
            record.uiFullCols = settings->columns;
            record.uiFullRows = settings->rows;
            // Frames are a tenth of a second apart: frame 25 gets 1700000002 seconds, 500000
            // microseconds, cycle second 2 and cycle count 4000. Cycle seconds return to 0 at
            // frame 1280.
            record.timeStamp.ulSeconds = 1700000000 + i / 10;
            record.timeStamp.ulMicroSeconds = (i % 10) * 100000;
            record.timeStamp.ulCycleSeconds = (i / 10) % 128;
            record.timeStamp.ulCycleCount = (i % 10) * 800;
            record.resolution = settings->resolution;
            record.dataFormat = settings->dataFormat;
            record.bStippled = 1;
            record.stippledFormat = settings->stippledFormat;
            record.uiDataSizeBytes = static_cast<uint32_t>(data.size());
            record.imageInfo.ulFingerprint = 0xCAFEBABE;
            record.imageInfo.ulVersion = 2;
            record.imageInfo.ulSequenceId = i;
            record.imageInfo.ulSerialNum = settings->serialNumber;
            out.write(reinterpret_cast<const char*>(&record), sizeof record);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        out.close();
        // Tested after the close, so an error reported while closing also counts.
        return out ? LADYBUG_OK : LADYBUG_FILE_ERROR;
    }

} // extern "C"
