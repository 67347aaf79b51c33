/* Passes every FourCC video frame and ASCII item of data_input_0 on to
 * data_output_0: it requests a buffer of the input's size and copies the input
 * into it when the host hands the buffer over. The discovery result is taken
 * from the environment variable KELDO_TEST_DISCOVERY_RESULT (default 0). */
#include "Keldo_code_block.h"

#include <stdlib.h>
#include <string.h>

#define MAX_ITEMS 16

typedef struct Item
{
    int video;
    const uint8_t* input;
    size_t size;
    Keldo_code_block_fourcc fourcc;
    uint32_t width, height, has_width, has_height;
} Item;

typedef struct Instance
{
    Item items[MAX_ITEMS];
    int count;
    int next; /* next record to hand out in the read cycle; -1 before the begin */
    int in_message;
    Keldo_code_block_data data;
    Keldo_code_block_output_message_begin begin;
    Keldo_code_block_fourcc_video_output video;
    Keldo_code_block_ascii_output ascii;
} Instance;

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
    Instance* instance = (Instance*)calloc(1, sizeof(Instance));
    if (!instance)
        return -1;
    *user_context = instance;
    return 0;
}

int32_t keldo_code_block_close(Keldo_code_block_context* context)
{
    free(context->user_context);
    return 0;
}

int32_t keldo_code_block_write(Keldo_code_block_context* context, Keldo_code_block_data* data)
{
    Instance* instance = (Instance*)context->user_context;
    switch (data->data_type)
    {
    case Keldo_code_block_data_type_input_message_begin:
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
        if (buffer->buffer_request_id < 0 || buffer->buffer_request_id >= instance->count)
            return -1;
        const Item* item = &instance->items[buffer->buffer_request_id];
        memcpy(buffer->data, item->input, buffer->size < item->size ? buffer->size : item->size);
        break;
    }
    default:
        break;
    }
    return 0;
}

int32_t keldo_code_block_read(Keldo_code_block_context* context, Keldo_code_block_data** data)
{
    Instance* instance = (Instance*)context->user_context;
    if (!instance->in_message || instance->count == 0 || instance->next >= instance->count)
        return 0;
    if (instance->next < 0)
    {
        instance->begin.output_pipe = Keldo_code_block_output_pipe_data_0;
        instance->data.data_type = Keldo_code_block_data_type_output_message_begin;
        instance->data.contents = &instance->begin;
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
    ++instance->next;
    if (instance->next >= instance->count)
        instance->in_message = 0;
    return KELDO_CODE_BLOCK_READ_AGAIN;
}
