// Contexts, the simulated camera bus, grabbing and the call log.
#include "keldo/ext/pgr/sim/sim_state.h"
#include "keldo/util/file_bytes.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

// These checks pin the binary layout of the records: a changed field or padding stops the build
// instead of silently shifting the fields.
static_assert(sizeof(LadybugImage) == 288, "the image record is 288 bytes");
static_assert(sizeof(LadybugImageInfo) == 128, "the image-information block is 128 bytes");
static_assert(sizeof(LadybugProcessedImage) == 280, "the processed-image record is 280 bytes");

namespace keldo::ext::pgr::sim
{
namespace
{

// One "fail" line of the bus file. Both counters are used up in place by enter as matching calls
// arrive.
struct Failure_rule
{
    // Compared with the full function name, for example ladybugStart.
    std::string operation;
    // Matching calls still to be let through before the rule begins to fail them.
    long after = 0;
    long times = -1; // -1: every call
};

// The parsed bus file with its failure rules, plus the call log. The mutex guards all members, and
// refresh expects it to be held already.
struct Bus_file
{
    std::mutex mutex;
    std::string path;
    struct timespec modified
    {
    };
    // Stays -1 while no bus file is loaded; refresh uses this to tell a file that is still missing
    // from one that has just vanished.
    off_t size = -1;
    Bus bus;
    std::vector<Failure_rule> failures;
    std::vector<std::string> log;
};

Bus_file& bus_file()
{
    static Bus_file* file = new Bus_file; // outlives every static context
    return *file;
}

uint32_t to_u32(const std::string& text)
{
    // Base 0 accepts prefixes, so "0x10" reads as 16 and "010" as 8. Text that is no number
    // throws, and refresh then drops the whole line.
    return static_cast<uint32_t>(std::stoul(text, nullptr, 0));
}

// Reads key=value words in any order over the defaults of Camera. Words without '=' and unknown
// keys are skipped, and a repeated key takes its last value.
void parse_camera(std::istringstream& words, Bus& bus)
{
    Camera camera;
    std::string word;
    while (words >> word)
    {
        auto eq = word.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = word.substr(0, eq);
        std::string value = word.substr(eq + 1);
        if (key == "serial")
            camera.serial = to_u32(value);
        else if (key == "kind")
            camera.kind = std::stoi(value);
        else if (key == "columns")
            camera.columns = to_u32(value);
        else if (key == "rows")
            camera.rows = to_u32(value);
        else if (key == "format")
            camera.data_format = std::stoi(value);
        else if (key == "resolution")
            camera.resolution = std::stoi(value);
        else if (key == "stippled")
            camera.stippled_format = std::stoi(value);
        else if (key == "rate")
            camera.frame_rate = std::stof(value);
        else if (key == "rate_query")
            camera.frame_rate_query = value != "0";
        else if (key == "cycle_seconds")
            camera.cycle_seconds = to_u32(value);
        else if (key == "cycle_count")
            camera.cycle_count = to_u32(value);
        else if (key == "cycle_offset")
            camera.cycle_offset = to_u32(value);
    }
    // Reached only when each value has parsed, so a bad number leaves out the camera instead of
    // adding it half filled.
    bus.cameras.push_back(camera);
}

// Reloads the bus file (under the file's mutex) when its name, time or size changed.
void refresh(Bus_file& file)
{
    const char* name = std::getenv("KELDO_LADYBUG_SIM_BUS");
    // An unset variable counts as an empty path, which gives an empty bus.
    std::string path = name ? name : "";
    struct stat info
    {
    };
    bool exists = !path.empty() && ::stat(path.c_str(), &info) == 0;
    // Modification time is compared down to the nanosecond, so an edit that keeps the size is
    // still noticed if the time moves.
    if (path == file.path && exists && info.st_size == file.size &&
        info.st_mtim.tv_sec == file.modified.tv_sec && info.st_mtim.tv_nsec == file.modified.tv_nsec)
        return;
    // The file was missing last time and still is, so there is nothing to reset.
    if (path == file.path && !exists && file.size < 0)
        return;
    file.path = path;
    // Old cameras and rules go before anything is read, so a deleted file empties the bus. The log
    // is kept. Rules read again start with fresh counters.
    file.bus = Bus{};
    file.failures.clear();
    file.size = -1;
    if (!exists)
        return;
    file.size = info.st_size;
    file.modified = info.st_mtim;
    // A bus file that is no regular file within the bound is an empty bus.
    std::istringstream in(keldo::util::file_bytes(path));
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string head;
        // Skips blank lines and lines whose first word starts with '#'.
        if (!(words >> head) || head[0] == '#')
            continue;
        try
        {
            if (head == "camera")
                parse_camera(words, file.bus);
            else if (head == "gpu=1")
                file.bus.gpu = true;
            else if (head == "fail")
            {
                // "fail ladybugStart after=2 times=1" gives a rule that lets two calls pass, fails
                // the third and then stays quiet.
                Failure_rule rule;
                words >> rule.operation;
                std::string word;
                while (words >> word)
                {
                    // rfind with position 0 tests for a prefix; both prefixes are six characters
                    // long, hence substr(6).
                    if (word.rfind("times=", 0) == 0)
                        rule.times = std::stol(word.substr(6));
                    else if (word.rfind("after=", 0) == 0)
                        rule.after = std::stol(word.substr(6));
                }
                // Added only after its numbers have parsed, so a malformed rule has no effect at
                // all.
                file.failures.push_back(rule);
            }
        }
        catch (const std::exception&)
        {
            // A line that does not read is left out.
        }
    }
}

} // namespace

// Returns a copy, so callers can walk the cameras without the file's mutex and are not disturbed
// by a later reload.
Bus current_bus()
{
    auto& file = bus_file();
    std::lock_guard<std::mutex> lock(file.mutex);
    refresh(file);
    return file.bus;
}

// Logs the call and then decides whether a failure rule applies. The bus file is refreshed first,
// so an edited rule takes effect from the next call.
LadybugError enter(const char* name, const std::string& arguments)
{
    auto& file = bus_file();
    std::lock_guard<std::mutex> lock(file.mutex);
    refresh(file);
    // A long-running grabber logs ten calls a second: keep the newest ones.
    if (file.log.size() >= 200000)
        file.log.erase(file.log.begin(), file.log.begin() + 100000);
    // Logged before the rules are checked, so calls that are made to fail appear in the log too.
    file.log.push_back(arguments.empty() ? std::string(name) : std::string(name) + " " + arguments);
    // The first rule that fires ends the search. With after=2 times=1, calls 1 and 2 lower after
    // to 0, call 3 fails and lowers times to 0, and call 4 passes. A rule that does not fire hands
    // over to the next rule for the same operation.
    for (auto& rule : file.failures)
    {
        if (rule.operation != name)
            continue;
        if (rule.after > 0)
        {
            --rule.after;
            continue;
        }
        if (rule.times == 0)
            continue;
        // A negative count is never lowered, so -1 keeps failing without end.
        if (rule.times > 0)
            --rule.times;
        return LADYBUG_INJECTED_FAILURE;
    }
    return LADYBUG_OK;
}

std::string hex(uint32_t value)
{
    // The longest text, "0xffffffff", needs 11 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

namespace
{

std::string text_of(bool value)
{
    return value ? "1" : "0";
}

// Shared by both ways of opening a camera: a given serial number decides alone, otherwise the
// index into the bus is used.
LadybugError open_camera(LadybugContext context, const std::optional<uint32_t>& serial, uint32_t index)
{
    // Taken before the context is locked, so the bus file's mutex and the context's mutex are not
    // held together. found points into this local copy.
    Bus bus = current_bus();
    std::lock_guard<std::mutex> lock(context->mutex);
    const Camera* found = nullptr;
    if (serial)
    {
        // The loop runs to the end, so if two cameras share a serial number, the last one is
        // opened.
        for (const auto& camera : bus.cameras)
            if (camera.serial == *serial)
                found = &camera;
    }
    else if (index < bus.cameras.size())
        found = &bus.cameras[index];
    // Returns before the state is touched, so a camera opened earlier stays open.
    if (!found)
        return LADYBUG_NO_CAMERA;
    auto& state = context->camera;
    // Opening starts afresh: a trigger mode, frame rate or property set earlier does not carry
    // over to the new camera.
    state = Camera_state{};
    state.camera = *found;
    state.initialized = true;
    state.cycle_seconds = found->cycle_seconds;
    state.cycle_count = found->cycle_count;
    state.cycle_offset = found->cycle_offset;
    // Each entry holds value A, value B and the automatic flag, the order in which
    // ladybugGetProperty reads them.
    state.properties[LADYBUG_SHUTTER] = {300, 0, 1};
    state.properties[LADYBUG_GAIN] = {100, 0, 1};
    return LADYBUG_OK;
}

// Moves the simulated cycle clock on by one frame period; a rate that is not positive uses a fixed
// step of 800 cycles.
void advance_cycle(Camera_state& state, float rate)
{
    // The fraction is cut off: at 30 frames per second the step is 266 cycles.
    uint32_t step = rate > 0 ? static_cast<uint32_t>(8000.0f / rate) : 800;
    state.cycle_count += step;
    // The carry must be taken before the count is reduced. From 7900 a step of 266 gives 8166, so
    // one second is added and 166 cycles remain; second 127 wraps to 0.
    state.cycle_seconds = (state.cycle_seconds + state.cycle_count / 8000) % 128;
    state.cycle_count %= 8000;
}

} // namespace

} // namespace keldo::ext::pgr::sim

using namespace keldo::ext::pgr::sim;

// Opens a function that needs an initialized camera. It is no closed block, because lock_ and
// state must stay visible in the function; the lock then lasts until the return. The null check
// comes first, since the mutex lives in the context.
#define KELDO_LADYBUG_CAMERA(context)                                                                        \
    if (!(context))                                                                                          \
        return LADYBUG_INVALID_CONTEXT;                                                                      \
    std::lock_guard<std::mutex> lock_((context)->mutex);                                                     \
    if (!(context)->camera.initialized)                                                                      \
        return LADYBUG_NOT_INITIALIZED;                                                                      \
    auto& state = (context)->camera

// C linkage for the SDK entry points. Those returning LadybugError start with KELDO_LADYBUG_ENTER,
// ahead of their argument checks and of the context's lock.
extern "C"
{

    LadybugError ladybugCreateContext(LadybugContext* context)
    {
        KELDO_LADYBUG_ENTER("ladybugCreateContext");
        if (!context)
            return LADYBUG_INVALID_ARGUMENT;
        *context = new LadybugContextData;
        return LADYBUG_OK;
    }

    LadybugError ladybugDestroyContext(LadybugContext* context)
    {
        KELDO_LADYBUG_ENTER("ladybugDestroyContext");
        if (!context || !*context)
            return LADYBUG_INVALID_CONTEXT;
        // The context's mutex is not taken, so the caller must have ended every other call on this
        // context. The handle is then cleared, and a second destroy through it returns
        // LADYBUG_INVALID_CONTEXT instead of deleting twice.
        delete *context;
        *context = nullptr;
        return LADYBUG_OK;
    }

    // count is the capacity of the array on entry and the number of entries written on return. The
    // context's lock is not needed, as only the bus is read.
    LadybugError ladybugBusEnumerateCameras(LadybugContext context, LadybugCameraInfo* cameras,
                                            uint32_t* count)
    {
        // The text is built before the arguments are checked, so it has to cope with a null count
        // itself.
        KELDO_LADYBUG_ENTER("ladybugBusEnumerateCameras", count ? std::to_string(*count) : "null");
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        if (!cameras || !count)
            return LADYBUG_INVALID_ARGUMENT;
        Bus bus = current_bus();
        // With two cameras on the bus, a capacity of 16 returns 2 and a capacity of 1 returns 1;
        // the caller is not told that more exist.
        uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(bus.cameras.size()));
        for (uint32_t i = 0; i < n; ++i)
        {
            LadybugCameraInfo info{};
            info.serialBase = bus.cameras[i].serial;
            info.serialHead = bus.cameras[i].serial;
            info.deviceType = bus.cameras[i].kind;
            // The fraction is lost: 7.5 frames per second is reported as 7.
            info.maxFrameRate = static_cast<uint32_t>(bus.cameras[i].frame_rate);
            std::snprintf(info.pszModelName, sizeof info.pszModelName, "Simulated Ladybug");
            std::snprintf(info.pszSensorInfo, sizeof info.pszSensorInfo, "6 x %ux%u Bayer",
                          bus.cameras[i].columns, bus.cameras[i].rows);
            cameras[i] = info;
        }
        *count = n;
        return LADYBUG_OK;
    }

    LadybugError ladybugInitializeFromSerialNumber(LadybugContext context, uint32_t serial_number)
    {
        KELDO_LADYBUG_ENTER("ladybugInitializeFromSerialNumber", std::to_string(serial_number));
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        // The index is ignored when a serial number is passed.
        return open_camera(context, serial_number, 0);
    }

    LadybugError ladybugInitializeFromIndex(LadybugContext context, uint32_t index)
    {
        KELDO_LADYBUG_ENTER("ladybugInitializeFromIndex", std::to_string(index));
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        return open_camera(context, std::nullopt, index);
    }

    LadybugError ladybugSetGrabTimeout(LadybugContext context, uint32_t milliseconds)
    {
        KELDO_LADYBUG_ENTER("ladybugSetGrabTimeout", std::to_string(milliseconds));
        KELDO_LADYBUG_CAMERA(context);
        // Read by ladybugGrabImage at its start, so a grab already waiting keeps the old timeout.
        state.grab_timeout_ms = milliseconds;
        return LADYBUG_OK;
    }

    LadybugError ladybugRestoreFromMemoryChannel(LadybugContext context, uint32_t channel)
    {
        KELDO_LADYBUG_ENTER("ladybugRestoreFromMemoryChannel", std::to_string(channel));
        KELDO_LADYBUG_CAMERA(context);
        (void)state;
        // No settings are stored or restored; channels 0 to 2 succeed and higher ones are refused.
        return channel <= 2 ? LADYBUG_OK : LADYBUG_INVALID_ARGUMENT;
    }

    LadybugError ladybugGetTriggerMode(LadybugContext context, LadybugTriggerMode* mode)
    {
        KELDO_LADYBUG_ENTER("ladybugGetTriggerMode");
        KELDO_LADYBUG_CAMERA(context);
        if (!mode)
            return LADYBUG_INVALID_ARGUMENT;
        *mode = state.trigger;
        return LADYBUG_OK;
    }

    LadybugError ladybugSetTriggerMode(LadybugContext context, const LadybugTriggerMode* mode, bool broadcast)
    {
        // mode is tested here as well, because this runs before the null check below.
        KELDO_LADYBUG_ENTER("ladybugSetTriggerMode",
                            mode ? text_of(mode->bOnOff) + " " + text_of(broadcast) : std::string("null"));
        KELDO_LADYBUG_CAMERA(context);
        if (!mode)
            return LADYBUG_INVALID_ARGUMENT;
        // broadcast appears only in the log. A mode with bOnOff set makes later grabs time out.
        state.trigger = *mode;
        return LADYBUG_OK;
    }

    LadybugError ladybugStart(LadybugContext context, int32_t data_format)
    {
        KELDO_LADYBUG_ENTER("ladybugStart", std::to_string(data_format));
        KELDO_LADYBUG_CAMERA(context);
        // LADYBUG_DATAFORMAT_ANY selects the format from the camera's bus line; any other value is
        // taken as given.
        state.data_format = data_format == LADYBUG_DATAFORMAT_ANY ? state.camera.data_format : data_format;
        state.started = true;
        // The first frame is due at once, so the first grab after a start does not wait a frame
        // period.
        state.next_frame = std::chrono::steady_clock::now();
        return LADYBUG_OK;
    }

    LadybugError ladybugStop(LadybugContext context)
    {
        KELDO_LADYBUG_ENTER("ladybugStop");
        KELDO_LADYBUG_CAMERA(context);
        // Stopping twice is reported as an error. A grab asleep at this moment sees the cleared
        // flag when it wakes.
        if (!state.started)
            return LADYBUG_NOT_STARTED;
        state.started = false;
        return LADYBUG_OK;
    }

    LadybugError ladybugGetAbsProperty(LadybugContext context, int32_t property, float* value)
    {
        KELDO_LADYBUG_ENTER("ladybugGetAbsProperty", std::to_string(property));
        KELDO_LADYBUG_CAMERA(context);
        if (!value || property != LADYBUG_FRAME_RATE)
            return LADYBUG_NOT_SUPPORTED;
        // A camera with rate_query=0 refuses the query, although its rate still paces the grabs.
        // Otherwise a rate that was set wins over the one from the bus file.
        if (!state.camera.frame_rate_query)
            return LADYBUG_NOT_SUPPORTED;
        *value = state.frame_rate.value_or(state.camera.frame_rate);
        return LADYBUG_OK;
    }

    LadybugError ladybugSetAbsProperty(LadybugContext context, int32_t property, float value)
    {
        KELDO_LADYBUG_ENTER("ladybugSetAbsProperty", std::to_string(property) + " " + std::to_string(value));
        KELDO_LADYBUG_CAMERA(context);
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values; the grab divides by this rate.
        if (property != LADYBUG_FRAME_RATE || !(value > 0.0f))
            return LADYBUG_NOT_SUPPORTED;
        state.frame_rate = value;
        return LADYBUG_OK;
    }

    LadybugError ladybugGetProperty(LadybugContext context, int32_t property, uint32_t* value_a,
                                    uint32_t* value_b, bool* automatic)
    {
        KELDO_LADYBUG_ENTER("ladybugGetProperty", std::to_string(property));
        KELDO_LADYBUG_CAMERA(context);
        if (!value_a || !value_b || !automatic)
            return LADYBUG_INVALID_ARGUMENT;
        // Holds value A, value B and the automatic flag as numbers.
        auto& stored = state.properties[property];
        *value_a = stored[0];
        *value_b = stored[1];
        *automatic = stored[2] != 0;
        return LADYBUG_OK;
    }

    LadybugError ladybugSetProperty(LadybugContext context, int32_t property, uint32_t value_a,
                                    uint32_t value_b, bool automatic)
    {
        KELDO_LADYBUG_ENTER("ladybugSetProperty", std::to_string(property) + " " + std::to_string(value_a) +
                                                      " " + std::to_string(value_b) + " " +
                                                      text_of(automatic));
        KELDO_LADYBUG_CAMERA(context);
        // The first values of shutter and gain reappear in the image information of later frames.
        state.properties[property] = {value_a, value_b, automatic ? 1u : 0u};
        return LADYBUG_OK;
    }

    LadybugError ladybugSetAutoJPEGQualityControlFlag(LadybugContext context, bool on)
    {
        KELDO_LADYBUG_ENTER("ladybugSetAutoJPEGQualityControlFlag", text_of(on));
        KELDO_LADYBUG_CAMERA(context);
        state.auto_jpeg = on;
        return LADYBUG_OK;
    }

    LadybugError ladybugSetJPEGQuality(LadybugContext context, uint32_t quality)
    {
        KELDO_LADYBUG_ENTER("ladybugSetJPEGQuality", std::to_string(quality));
        KELDO_LADYBUG_CAMERA(context);
        // Both ends are allowed: 1 and 100 pass, 0 and 101 are refused and leave the old quality.
        if (quality < 1 || quality > 100)
            return LADYBUG_INVALID_ARGUMENT;
        state.jpeg_quality = quality;
        return LADYBUG_OK;
    }

    LadybugError ladybugDoOneShotAutoWhiteBalance(LadybugContext context)
    {
        KELDO_LADYBUG_ENTER("ladybugDoOneShotAutoWhiteBalance");
        KELDO_LADYBUG_CAMERA(context);
        // Only checks that the camera runs; no stored property changes.
        return state.started ? LADYBUG_OK : LADYBUG_NOT_STARTED;
    }

    // Waits for the next frame slot, synthesizes the frame and fills the record. The caller's
    // image is written only on success.
    LadybugError ladybugGrabImage(LadybugContext context, LadybugImage* image)
    {
        KELDO_LADYBUG_ENTER("ladybugGrabImage");
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        if (!image)
            return LADYBUG_INVALID_ARGUMENT;
        // KELDO_LADYBUG_CAMERA does not fit here, as its lock could not be released while the grab
        // sleeps.
        std::unique_lock<std::mutex> lock(context->mutex);
        auto& state = context->camera;
        if (!state.initialized)
            return LADYBUG_NOT_INITIALIZED;
        if (!state.started)
            return LADYBUG_NOT_STARTED;
        auto timeout = std::chrono::milliseconds(state.grab_timeout_ms);
        auto now = std::chrono::steady_clock::now();
        // A triggered camera gets no trigger signals here: every grab times out.
        // The context stays free for other calls while the grab waits.
        if (state.trigger.bOnOff || state.next_frame - now > timeout)
        {
            // next_frame is left alone, so retries get closer to it. With a timeout of 100 ms and
            // a frame due in 250 ms, two grabs time out and the third waits for the frame.
            lock.unlock();
            std::this_thread::sleep_for(timeout);
            return LADYBUG_TIMEOUT;
        }
        auto due = state.next_frame;
        float rate = state.frame_rate.value_or(state.camera.frame_rate);
        // The slot is claimed before the lock is released, so a second grab at the same time gets
        // the following one. Taking the later of due and now keeps a slow caller from receiving a
        // burst of overdue frames: at 10 frames per second and one second late, the next frame is
        // due 100 ms from now.
        state.next_frame = std::max(due, now) + std::chrono::microseconds(static_cast<long>(1e6 / rate));
        lock.unlock();
        // Returns at once when the due time has already passed.
        std::this_thread::sleep_until(due);
        lock.lock();
        // Checked again because ladybugStop may have run while the lock was free.
        if (!state.started)
            return LADYBUG_NOT_STARTED;
        const auto& camera = state.camera;
        // The bytes live in the camera state and are replaced by the next successful grab.
        state.frame = synthesize_frame(default_calibration(), camera.columns, camera.rows, state.data_format,
                                       camera.stippled_format, state.sequence);
        // Timestamps use the wall clock, while pacing uses the steady clock so that a clock change
        // cannot stall the grabs.
        auto wall = std::chrono::system_clock::now().time_since_epoch();
        auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wall).count();
        LadybugImage record{};
        record.uiCols = camera.columns;
        record.uiRows = camera.rows;
        record.uiFullCols = camera.columns;
        record.uiFullRows = camera.rows;
        // Splits one reading into two fields: 5,250,000 microseconds become 5 seconds and 250,000
        // microseconds.
        record.timeStamp.ulSeconds = static_cast<uint32_t>(micros / 1000000);
        record.timeStamp.ulMicroSeconds = static_cast<uint32_t>(micros % 1000000);
        record.timeStamp.ulCycleSeconds = state.cycle_seconds;
        record.timeStamp.ulCycleCount = state.cycle_count;
        record.timeStamp.ulCycleOffset = state.cycle_offset;
        record.resolution = camera.resolution;
        record.dataFormat = state.data_format;
        record.bStippled = 1;
        record.stippledFormat = camera.stippled_format;
        record.uiDataSizeBytes = static_cast<uint32_t>(state.frame.size());
        // Borrowed memory, not a copy; a caller that keeps the frame must copy the bytes, as
        // Image::copy_of does.
        record.pData = state.frame.data();
        record.imageInfo.ulFingerprint = 0xCAFEBABE;
        record.imageInfo.ulVersion = 2;
        record.imageInfo.ulTimeSeconds = record.timeStamp.ulSeconds;
        record.imageInfo.ulTimeMicroSeconds = record.timeStamp.ulMicroSeconds;
        record.imageInfo.ulSequenceId = state.sequence;
        record.imageInfo.ulHRate = static_cast<uint32_t>(rate);
        for (int i = 0; i < 6; ++i)
        {
            // Each sensor gets its own values: gains run from 0x100 to 0x105, and the default
            // shutter of 300 gives 300 to 305.
            record.imageInfo.arulGainAdjust[i] = 0x100 + static_cast<uint32_t>(i);
            record.imageInfo.ulShutter[i] = state.properties[LADYBUG_SHUTTER][0] + static_cast<uint32_t>(i);
        }
        record.imageInfo.ulWhiteBalance = 0x2000200;
        record.imageInfo.ulBayerGain = state.properties[LADYBUG_GAIN][0];
        record.imageInfo.ulBayerMap = static_cast<uint32_t>(camera.stippled_format);
        record.imageInfo.ulBrightness = 20;
        record.imageInfo.ulGamma = 1024;
        record.imageInfo.ulSerialNum = camera.serial;
        *image = record;
        // Counted only for delivered frames, so timeouts leave no gaps in the sequence.
        ++state.sequence;
        // Comes after the record is filled, so the frame carries the cycle time from before this
        // step.
        advance_cycle(state, rate);
        return LADYBUG_OK;
    }

    // Copies as much of the log as fits and returns the full length without the terminator. A null
    // buffer asks for the length alone; the next call then needs that length plus one, and more if
    // calls were logged in between.
    size_t ladybugSimCallLog(char* buffer, size_t size)
    {
        auto& file = bus_file();
        std::lock_guard<std::mutex> lock(file.mutex);
        std::string text;
        for (const auto& line : file.log)
            text += line + "\n";
        if (buffer && size > 0)
        {
            // Leaves room for the terminator: a log of 120 bytes and a buffer of 50 give 49 bytes,
            // a zero byte and a return value of 120.
            size_t n = std::min(size - 1, text.size());
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        return text.size();
    }

    void ladybugSimClearCallLog(void)
    {
        auto& file = bus_file();
        std::lock_guard<std::mutex> lock(file.mutex);
        // Only the log is emptied; the cameras and the counters of the failure rules stay as they
        // are.
        file.log.clear();
    }

} // extern "C"
