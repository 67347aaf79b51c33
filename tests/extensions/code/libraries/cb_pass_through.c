/* Passes every FourCC video frame and ASCII item of data_input_0 on to
 * data_output_0: it requests a buffer of the input's size and copies the input
 * into it when the host hands the buffer over. Double sensors of data_input_0
 * go out inverted (negated). The discovery result is taken from the
 * environment variable KELDO_TEST_DISCOVERY_RESULT (default 0); with
 * KELDO_TEST_CODE_BLOCK_LOG set, open, the first read of a cycle, start, stop
 * and close append a line with the instance's number to that file. */
#include "Keldo_code_block.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Limits frames and ASCII items together: a 17th one in a message is dropped and write still
   returns 0. Sensors are not limited by it. */
#define MAX_ITEMS 16

/* A frame or ASCII item of the current message. Its index in Instance.items is also the
   buffer_request_id of its output record, which is how write finds it again. */
typedef struct Item
{
    int video;
    /* Borrowed from the host, not copied: it is read when the output buffer arrives, so the host's
       memory must stay valid until then. */
    const uint8_t* input;
    size_t size;
    Keldo_code_block_fourcc fourcc;
    /* The has_ flags record whether the input gave a width or height at all, so that a missing one
       goes out as null rather than 0. */
    uint32_t width, height, has_width, has_height;
} Item;

/* Owns values, which clear_sensors frees, but borrows name from the input record. */
typedef struct Inverted
{
    const char* name;
    double* values;
    size_t dimension_count; /* 0 or 1, as received */
    int32_t dimension;
} Inverted;

/* State of one open, reached through user_context. The records at the end are the storage behind
   the pointers that read hands out, so the next read may overwrite what the previous one
   delivered. */
typedef struct Instance
{
    int number;
    int reading; /* within a read cycle */
    Inverted* sensors;
    size_t sensor_count, sensor_capacity;
    Keldo_code_block_sensor sensor;
    int32_t metadata_dimension;
    Item items[MAX_ITEMS];
    int count;
    int next; /* next record to hand out in the read cycle; -1 before the begin */
    int in_message;
    Keldo_code_block_data data;
    Keldo_code_block_output_message_begin begin;
    Keldo_code_block_fourcc_video_output video;
    Keldo_code_block_ascii_output ascii;
} Instance;

/* Shared by all instances of the loaded module and not lowered on close, so a number is not used
   twice. */
static int instances = 0;

static void note(const char* what, int number)
{
    const char* path = getenv("KELDO_TEST_CODE_BLOCK_LOG");
    if (!path)
        return;
    /* Opened and closed for each line, so the text is in the file as soon as the call returns and
       several instances can append in turn. */
    FILE* file = fopen(path, "a");
    if (!file)
        return;
    fprintf(file, "%s %d\n", what, number);
    fclose(file);
}

/* Keeps the array and its capacity for the next message. With the count at 0, a second call frees
   nothing twice. */
static void clear_sensors(Instance* instance)
{
    for (size_t i = 0; i < instance->sensor_count; ++i)
        free(instance->sensors[i].values);
    instance->sensor_count = 0;
}

static Keldo_code_block_discovery_info discovery = {"Pass Through", "Copies its input frames."};

int32_t keldo_code_block_get_version(uint32_t* version)
{
    *version = 0;
    return 0;
}

int32_t keldo_code_block_get_discovery_info(Keldo_code_block_discovery_info** info)
{
    const char* result = getenv("KELDO_TEST_DISCOVERY_RESULT");
    *info = &discovery;
    return result ? (int32_t)atoi(result) : 0;
}

int32_t keldo_code_block_open(Keldo_code_block_context* context, void** user_context)
{
    (void)context;
    /* The zeroed memory is the valid start state: in_message is 0, so a read before the first
       message delivers nothing, and sensors is null, so the first realloc allocates. */
    Instance* instance = (Instance*)calloc(1, sizeof(Instance));
    if (!instance)
        return -1;
    instance->number = ++instances;
    note("open", instance->number);
    *user_context = instance;
    return 0;
}

int32_t keldo_code_block_close(Keldo_code_block_context* context)
{
    Instance* instance = (Instance*)context->user_context;
    note("close", instance->number);
    /* The values go first, since their pointers are in the array freed next, and that array's
       pointer is in the instance. */
    clear_sensors(instance);
    free(instance->sensors);
    free(instance);
    return 0;
}

int32_t keldo_code_block_write(Keldo_code_block_context* context, Keldo_code_block_data* data)
{
    Instance* instance = (Instance*)context->user_context;
    switch (data->data_type)
    {
    case Keldo_code_block_data_type_start:
        note("start", instance->number);
        break;
    case Keldo_code_block_data_type_stop:
        note("stop", instance->number);
        break;
    case Keldo_code_block_data_type_sensor:
    {
        const Keldo_code_block_sensor* in = (const Keldo_code_block_sensor*)data->contents;
        /* Other pipes, other data types and arrays of two or more dimensions are skipped without
           an error. */
        if (!instance->in_message || in->data_type != Keldo_code_block_sensor_data_type_double ||
            in->dimension_count > 1)
            break;
        /* A sensor without dimensions has one value; one with dimensions {3} has three. */
        size_t count = in->dimension_count ? (size_t)in->dimensions[0] : 1;
        if (instance->sensor_count == instance->sensor_capacity)
        {
            size_t capacity = instance->sensor_capacity ? 2 * instance->sensor_capacity : 16;
            /* The capacity goes 16, 32, 64. The result is kept apart until it is checked, because
               on failure the old array is still allocated and must stay reachable. */
            Inverted* grown = (Inverted*)realloc(instance->sensors, capacity * sizeof(Inverted));
            if (!grown)
                return -1;
            instance->sensors = grown;
            instance->sensor_capacity = capacity;
        }
        Inverted* out = &instance->sensors[instance->sensor_count];
        /* At least one element, because malloc(0) may return null, which would look like a failure
           for an empty array. */
        out->values = (double*)malloc((count ? count : 1) * sizeof(double));
        if (!out->values)
            return -1;
        for (size_t i = 0; i < count; ++i)
            out->values[i] = -in->double_values[i];
        out->name = in->name; /* valid until the message is processed */
        out->dimension = (int32_t)count;
        out->dimension_count = in->dimension_count;
        /* Raised last, so that a failed allocation above leaves no entry without values in the
           counted range. */
        ++instance->sensor_count;
        break;
    }
    case Keldo_code_block_data_type_input_message_begin:
        /* Sensor values handed out by read stay allocated until this point. A begin on another
           pipe clears the old message too, and its records are then ignored. */
        clear_sensors(instance);
        instance->count = 0;
        instance->in_message = ((Keldo_code_block_input_message_begin*)data->contents)->input_pipe ==
                               Keldo_code_block_input_pipe_data_0;
        instance->next = -1;
        break;
    case Keldo_code_block_data_type_ascii_input:
        if (instance->in_message && instance->count < MAX_ITEMS)
        {
            const Keldo_code_block_ascii_input* in = (const Keldo_code_block_ascii_input*)data->contents;
            Item* item = &instance->items[instance->count++];
            memset(item, 0, sizeof *item);
            item->input = in->buffer;
            item->size = in->size;
        }
        break;
    case Keldo_code_block_data_type_fourcc_video_input:
        if (instance->in_message && instance->count < MAX_ITEMS)
        {
            const Keldo_code_block_fourcc_video_input* in =
                (const Keldo_code_block_fourcc_video_input*)data->contents;
            Item* item = &instance->items[instance->count++];
            memset(item, 0, sizeof *item);
            item->video = 1;
            item->input = in->buffer;
            item->size = in->size;
            memcpy(item->fourcc, in->fourcc, sizeof item->fourcc);
            if (in->width)
            {
                item->width = *in->width;
                item->has_width = 1;
            }
            if (in->height)
            {
                item->height = *in->height;
                item->has_height = 1;
            }
        }
        break;
    case Keldo_code_block_data_type_buffer:
    {
        const Keldo_code_block_buffer* buffer = (const Keldo_code_block_buffer*)data->contents;
        /* With two items, ids 0 and 1 are accepted and 2 is an error. Sensors carry their values
           in the record and have no id. */
        if (buffer->buffer_request_id < 0 || buffer->buffer_request_id >= instance->count)
            return -1;
        const Item* item = &instance->items[buffer->buffer_request_id];
        /* Copies the smaller of the two sizes, so neither buffer is overrun. */
        memcpy(buffer->data, item->input, buffer->size < item->size ? buffer->size : item->size);
        break;
    }
    default:
        break;
    }
    return 0;
}

/* Hands out one record per call and asks to be called again until the message is used up. With one
   frame and two sensors, next runs from -1 to 3: begin, frame, sensor, sensor, and then a call
   that returns 0 without a record. */
int32_t keldo_code_block_read(Keldo_code_block_context* context, Keldo_code_block_data** data)
{
    Instance* instance = (Instance*)context->user_context;
    if (!instance->reading)
        note("read", instance->number);
    instance->reading = 1;
    /* The cast keeps the comparison signed: against a size_t, a next of -1 would become a huge
       number and end the cycle before the begin. After the last record next stays at the end, so
       further cycles deliver nothing until a new message begins. */
    if (!instance->in_message || (instance->count == 0 && instance->sensor_count == 0) ||
        instance->next >= instance->count + (int)instance->sensor_count)
    {
        instance->reading = 0;
        return 0;
    }
    if (instance->next < 0)
    {
        instance->begin.output_pipe = Keldo_code_block_output_pipe_data_0;
        instance->data.data_type = Keldo_code_block_data_type_output_message_begin;
        instance->data.contents = &instance->begin;
    }
    else if (instance->next >= instance->count)
    {
        /* Sensors follow the items in the numbering: with two items, next 2 is sensor 0. */
        const Inverted* in = &instance->sensors[instance->next - instance->count];
        memset(&instance->sensor, 0, sizeof instance->sensor);
        instance->sensor.name = in->name;
        instance->sensor.data_type = Keldo_code_block_sensor_data_type_double;
        instance->sensor.dimension_count = in->dimension_count;
        instance->sensor.dimensions = &in->dimension;
        instance->sensor.double_values = in->values;
        instance->metadata_dimension = 0;
        instance->sensor.metadata_dimension_count = 1;
        instance->sensor.metadata_dimensions = &instance->metadata_dimension;
        instance->data.data_type = Keldo_code_block_data_type_sensor;
        instance->data.contents = &instance->sensor;
    }
    else
    {
        const Item* item = &instance->items[instance->next];
        if (item->video)
        {
            memset(&instance->video, 0, sizeof instance->video);
            instance->video.buffer_request_id = instance->next;
            instance->video.size = item->size;
            memcpy(instance->video.fourcc, item->fourcc, sizeof item->fourcc);
            /* Points into the stored item, which lasts until the next message overwrites it. */
            instance->video.width = item->has_width ? &item->width : NULL;
            instance->video.height = item->has_height ? &item->height : NULL;
            instance->data.data_type = Keldo_code_block_data_type_fourcc_video_output;
            instance->data.contents = &instance->video;
        }
        else
        {
            instance->ascii.data_id = NULL;
            instance->ascii.buffer_request_id = instance->next;
            instance->ascii.size = item->size;
            instance->data.data_type = Keldo_code_block_data_type_ascii_output;
            instance->data.contents = &instance->ascii;
        }
    }
    *data = &instance->data;
    /* Takes -1 to 0 after the begin, so the next call starts with the first item. */
    ++instance->next;
    return KELDO_CODE_BLOCK_READ_AGAIN;
}
