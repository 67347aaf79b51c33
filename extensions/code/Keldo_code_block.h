/*
 * Keldo Code Block interface: what a user's shared library implements so that
 * a Code Block component can run it inside a Keldo pipeline.
 *
 * A library exports the six functions below with C linkage under exactly these
 * names. Every function returns a signed 32-bit result; a negative result is a
 * failure. The library's code runs inside the Keldo service process, with the
 * service's rights.
 *
 * Call order for one component instance:
 *   open, one read cycle; at start: write(start), one read cycle;
 *   per input message: write(input message begin), the subscribed parts,
 *   write(input message end), one read cycle, and when buffers were requested,
 *   write(buffer) per request and one more read cycle; at stop: write(stop), one
 *   read cycle; finally close.
 * A read cycle calls keldo_code_block_read until a non-negative result lacks
 * KELDO_CODE_BLOCK_READ_AGAIN, or a negative result ends it as failed.
 *
 * Records handed to keldo_code_block_write belong to the host; the records a
 * library hands out through keldo_code_block_read stay its own and must remain
 * valid until the library is called next.
 *
 * Layouts are fixed for 64-bit targets (checked below).
 */
#ifndef KELDO_CODE_BLOCK_H
#define KELDO_CODE_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* The interface version a library must report. */
#define KELDO_CODE_BLOCK_VERSION 0u

/* Bit of a non-negative read result asking the host to read again at once. */
#define KELDO_CODE_BLOCK_READ_AGAIN 2

    typedef enum Keldo_code_block_data_type
    {
        Keldo_code_block_data_type_log = 1,
        Keldo_code_block_data_type_subscription = 2,
        Keldo_code_block_data_type_start = 3,
        Keldo_code_block_data_type_stop = 4,
        Keldo_code_block_data_type_input_message_begin = 5,
        Keldo_code_block_data_type_input_message_end = 6,
        Keldo_code_block_data_type_output_message_begin = 7,
        Keldo_code_block_data_type_time_stamp = 8,
        Keldo_code_block_data_type_ascii_input = 9,
        Keldo_code_block_data_type_ascii_output = 10,
        Keldo_code_block_data_type_fourcc_video_input = 11,
        Keldo_code_block_data_type_fourcc_video_output = 12,
        Keldo_code_block_data_type_ptz_stop = 13,
        Keldo_code_block_data_type_ptz_button = 14,
        Keldo_code_block_data_type_sensor = 15,
        Keldo_code_block_data_type_buffer = 16,
        Keldo_code_block_data_type_ptz_orientation = 17
    } Keldo_code_block_data_type;

    typedef enum Keldo_code_block_input_pipe
    {
        Keldo_code_block_input_pipe_data_0 = 0,
        Keldo_code_block_input_pipe_data_1 = 1,
        Keldo_code_block_input_pipe_data_2 = 2,
        Keldo_code_block_input_pipe_clock = 3
    } Keldo_code_block_input_pipe;

    typedef enum Keldo_code_block_output_pipe
    {
        Keldo_code_block_output_pipe_data_0 = 0,
        Keldo_code_block_output_pipe_data_1 = 1,
        Keldo_code_block_output_pipe_data_2 = 2,
        Keldo_code_block_output_pipe_data_3 = 3
    } Keldo_code_block_output_pipe;

#define KELDO_CODE_BLOCK_PIPE_COUNT 4

    typedef enum Keldo_code_block_log_severity
    {
        Keldo_code_block_log_severity_debug = 0,
        Keldo_code_block_log_severity_info = 1,
        Keldo_code_block_log_severity_warning = 2,
        Keldo_code_block_log_severity_error = 3
    } Keldo_code_block_log_severity;

    typedef enum Keldo_code_block_sensor_data_type
    {
        Keldo_code_block_sensor_data_type_string = 1,
        Keldo_code_block_sensor_data_type_integer = 2,
        Keldo_code_block_sensor_data_type_double = 3,
        Keldo_code_block_sensor_data_type_float = 4,
        Keldo_code_block_sensor_data_type_long = 5,
        Keldo_code_block_sensor_data_type_unsigned_integer = 6,
        Keldo_code_block_sensor_data_type_unsigned_long = 7
    } Keldo_code_block_sensor_data_type;

    /* The numbers of the container schema's units (0: no unit given, 1: the unit
     * "Unknown"); any other number is not a unit. */
    typedef enum Keldo_code_block_unit
    {
        Keldo_code_block_unit_none = 0,
        Keldo_code_block_unit_unknown = 1,
        Keldo_code_block_unit_degree = 2,
        Keldo_code_block_unit_radian = 3,
        Keldo_code_block_unit_celcius = 4,
        Keldo_code_block_unit_normalized = 5,
        Keldo_code_block_unit_degree_sec = 22,
        Keldo_code_block_unit_radian_sec = 23,
        Keldo_code_block_unit_g = 24,
        Keldo_code_block_unit_G = 25,
        Keldo_code_block_unit_percentage = 26,
        Keldo_code_block_unit_V = 27,
        Keldo_code_block_unit_W = 28,
        Keldo_code_block_unit_A = 29,
        Keldo_code_block_unit_b = 30,
        Keldo_code_block_unit_quaternion = 31,
        Keldo_code_block_unit_mm = 32,
        Keldo_code_block_unit_m = 33,
        Keldo_code_block_unit_km = 34,
        Keldo_code_block_unit_m_sec = 39,
        Keldo_code_block_unit_kmph = 40,
        Keldo_code_block_unit_bpm = 41,
        Keldo_code_block_unit_px = 42,
        Keldo_code_block_unit_usec = 50,
        Keldo_code_block_unit_kg = 51,
        Keldo_code_block_unit_mbar = 52,
        Keldo_code_block_unit_rpm = 53,
        Keldo_code_block_unit_MHz = 54,
        Keldo_code_block_unit_GB = 55,
        Keldo_code_block_unit_Ah = 56,
        Keldo_code_block_unit_Pa = 57,
        Keldo_code_block_unit_kPa = 58,
        Keldo_code_block_unit_grams_sec = 59,
        Keldo_code_block_unit_fuel_air_ratio = 60,
        Keldo_code_block_unit_L_hour = 61,
        Keldo_code_block_unit_sec = 62,
        Keldo_code_block_unit_minute = 63
    } Keldo_code_block_unit;

    /* A flag: 0 is false, anything else true. */
    typedef uint8_t Keldo_code_block_flag;

    /* A FourCC code: four characters and a terminating NUL; compared by the host as
     * the little-endian 32-bit value of the four bytes. */
    typedef char Keldo_code_block_fourcc[5];

    typedef struct Keldo_code_block_key_value
    {
        const char* key;
        const char* value;
    } Keldo_code_block_key_value;

    typedef struct Keldo_code_block_context
    {
        void* user_context;
        const char* instance_id;
        size_t key_value_count;
        const Keldo_code_block_key_value* key_values;
    } Keldo_code_block_context;

    typedef struct Keldo_code_block_discovery_info
    {
        const char* name;
        const char* information;
    } Keldo_code_block_discovery_info;

    typedef struct Keldo_code_block_data
    {
        int32_t data_type; /* Keldo_code_block_data_type */
        void* contents;
    } Keldo_code_block_data;

    typedef struct Keldo_code_block_log
    {
        int32_t severity; /* Keldo_code_block_log_severity */
        const char* text;
    } Keldo_code_block_log;

    typedef struct Keldo_code_block_subscription
    {
        size_t input_pipe_count; /* 1 to 4 */
        const int32_t* input_pipes;
        size_t data_type_count;    /* 0 to 7 */
        const int32_t* data_types; /* each of 8, 9, 11, 13, 14, 15, 17 */
    } Keldo_code_block_subscription;

    typedef struct Keldo_code_block_input_message_begin
    {
        int32_t input_pipe;
        const char* sender;
        const char* source_id;
    } Keldo_code_block_input_message_begin;

    typedef struct Keldo_code_block_output_message_begin
    {
        int32_t output_pipe;
    } Keldo_code_block_output_message_begin;

    typedef struct Keldo_code_block_time_stamp
    {
        const Keldo_code_block_flag* system_coordinate; /* optional */
        uint64_t stamp;                                 /* microseconds since 1970-01-01 00:00 UTC */
    } Keldo_code_block_time_stamp;

    typedef struct Keldo_code_block_ascii_input
    {
        const char* data_id; /* optional */
        size_t size;
        const uint8_t* buffer;
        size_t stream_index_count;
        const char* const* stream_indices;
    } Keldo_code_block_ascii_input;

    typedef struct Keldo_code_block_ascii_output
    {
        const char* data_id; /* optional: the component's instance id when null */
        int32_t buffer_request_id;
        size_t size;
    } Keldo_code_block_ascii_output;

    typedef struct Keldo_code_block_fourcc_video_input
    {
        const char* data_id; /* optional */
        size_t size;
        const uint8_t* buffer;
        size_t stream_index_count;
        const char* const* stream_indices;
        Keldo_code_block_fourcc fourcc;
        const uint32_t* width;                  /* optional */
        const uint32_t* height;                 /* optional */
        const Keldo_code_block_flag* key_frame; /* optional */
        const uint32_t* line_stride;            /* optional */
    } Keldo_code_block_fourcc_video_input;

    typedef struct Keldo_code_block_fourcc_video_output
    {
        const char* data_id; /* optional: the component's instance id when null */
        int32_t buffer_request_id;
        size_t size;
        Keldo_code_block_fourcc fourcc;
        const uint32_t* width;                  /* optional */
        const uint32_t* height;                 /* optional */
        const Keldo_code_block_flag* key_frame; /* optional */
        const uint32_t* line_stride;            /* optional; a value of 0 counts as absent */
    } Keldo_code_block_fourcc_video_output;

    typedef struct Keldo_code_block_ptz_stop
    {
        const char* id; /* optional */
        Keldo_code_block_flag stop;
    } Keldo_code_block_ptz_stop;

    typedef struct Keldo_code_block_ptz_button
    {
        const char* id; /* optional */
        const char* button_id;
    } Keldo_code_block_ptz_button;

    /* One sensor. The number of values is the product of the dimensions (1 without
     * dimensions); only the value array of the data type is set. The number of
     * metadata texts is the product of the metadata dimensions (1 without any); a
     * sensor without metadata has one metadata dimension of value 0. */
    typedef struct Keldo_code_block_sensor
    {
        const char* name;    /* optional */
        const int32_t* unit; /* optional, Keldo_code_block_unit */
        int32_t data_type;   /* Keldo_code_block_sensor_data_type */
        size_t dimension_count;
        const int32_t* dimensions;
        const char* const* string_values;
        const int32_t* integer_values;
        const double* double_values;
        const float* float_values;
        const int64_t* long_values;
        const uint32_t* unsigned_integer_values;
        const uint64_t* unsigned_long_values;
        size_t metadata_dimension_count;
        const int32_t* metadata_dimensions;
        const char* const* metadata;
    } Keldo_code_block_sensor;

    /* A buffer the host allocated for one buffer request, zero-filled; the library
     * fills it during this write call. */
    typedef struct Keldo_code_block_buffer
    {
        int32_t buffer_request_id;
        size_t size;
        uint8_t* data;
    } Keldo_code_block_buffer;

    typedef struct Keldo_code_block_ptz_orientation
    {
        const char* id; /* optional */
        double roll;
        const int32_t* roll_unit; /* optional */
        double pitch;
        const int32_t* pitch_unit; /* optional */
        double yaw;
        const int32_t* yaw_unit; /* optional */
    } Keldo_code_block_ptz_orientation;

    /* The six functions a library exports (get_discovery_info is optional). */
    int32_t keldo_code_block_get_version(uint32_t* version);
    int32_t keldo_code_block_get_discovery_info(Keldo_code_block_discovery_info** info);
    int32_t keldo_code_block_open(Keldo_code_block_context* context, void** user_context);
    int32_t keldo_code_block_close(Keldo_code_block_context* context);
    int32_t keldo_code_block_write(Keldo_code_block_context* context, Keldo_code_block_data* data);
    int32_t keldo_code_block_read(Keldo_code_block_context* context, Keldo_code_block_data** data);

    typedef int32_t (*Keldo_code_block_get_version_function)(uint32_t*);
    typedef int32_t (*Keldo_code_block_get_discovery_info_function)(Keldo_code_block_discovery_info**);
    typedef int32_t (*Keldo_code_block_open_function)(Keldo_code_block_context*, void**);
    typedef int32_t (*Keldo_code_block_close_function)(Keldo_code_block_context*);
    typedef int32_t (*Keldo_code_block_write_function)(Keldo_code_block_context*, Keldo_code_block_data*);
    typedef int32_t (*Keldo_code_block_read_function)(Keldo_code_block_context*, Keldo_code_block_data**);

#ifdef __cplusplus
}
#endif

/* Layout checks for 64-bit targets. */
#if defined(__LP64__) || defined(_WIN64)
#ifdef __cplusplus
#define KELDO_CODE_BLOCK_ASSERT(c, m) static_assert(c, m)
#else
#define KELDO_CODE_BLOCK_ASSERT(c, m) _Static_assert(c, m)
#endif
#define KELDO_CODE_BLOCK_AT(type, field, offset)                                                             \
    KELDO_CODE_BLOCK_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")
#define KELDO_CODE_BLOCK_SIZE(type, size) KELDO_CODE_BLOCK_ASSERT(sizeof(type) == (size), #type " size")

KELDO_CODE_BLOCK_ASSERT(sizeof(int32_t) == 4 && sizeof(void*) == 8 && sizeof(double) == 8, "64-bit target");
KELDO_CODE_BLOCK_ASSERT(sizeof(Keldo_code_block_data_type) == 4, "enumerations are 32-bit");
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_key_value, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_key_value, value, 8);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_context, 32);
KELDO_CODE_BLOCK_AT(Keldo_code_block_context, user_context, 0);
KELDO_CODE_BLOCK_AT(Keldo_code_block_context, instance_id, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_context, key_value_count, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_context, key_values, 24);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_discovery_info, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_discovery_info, information, 8);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_data, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_data, contents, 8);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_log, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_log, text, 8);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_subscription, 32);
KELDO_CODE_BLOCK_AT(Keldo_code_block_subscription, input_pipes, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_subscription, data_type_count, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_subscription, data_types, 24);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_input_message_begin, 24);
KELDO_CODE_BLOCK_AT(Keldo_code_block_input_message_begin, sender, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_input_message_begin, source_id, 16);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_output_message_begin, 4);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_time_stamp, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_time_stamp, stamp, 8);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_ascii_input, 40);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ascii_input, size, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ascii_input, buffer, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ascii_input, stream_index_count, 24);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ascii_input, stream_indices, 32);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_ascii_output, 24);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ascii_output, buffer_request_id, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ascii_output, size, 16);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_fourcc_video_input, 80);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, size, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, buffer, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, stream_index_count, 24);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, stream_indices, 32);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, fourcc, 40);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, width, 48);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, height, 56);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, key_frame, 64);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_input, line_stride, 72);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_fourcc_video_output, 64);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_output, buffer_request_id, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_output, size, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_output, fourcc, 24);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_output, width, 32);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_output, height, 40);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_output, key_frame, 48);
KELDO_CODE_BLOCK_AT(Keldo_code_block_fourcc_video_output, line_stride, 56);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_ptz_stop, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ptz_stop, stop, 8);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_ptz_button, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ptz_button, button_id, 8);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_sensor, 120);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, unit, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, data_type, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, dimension_count, 24);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, dimensions, 32);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, string_values, 40);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, integer_values, 48);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, double_values, 56);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, float_values, 64);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, long_values, 72);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, unsigned_integer_values, 80);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, unsigned_long_values, 88);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, metadata_dimension_count, 96);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, metadata_dimensions, 104);
KELDO_CODE_BLOCK_AT(Keldo_code_block_sensor, metadata, 112);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_buffer, 24);
KELDO_CODE_BLOCK_AT(Keldo_code_block_buffer, size, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_buffer, data, 16);
KELDO_CODE_BLOCK_SIZE(Keldo_code_block_ptz_orientation, 56);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ptz_orientation, roll, 8);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ptz_orientation, roll_unit, 16);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ptz_orientation, pitch, 24);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ptz_orientation, pitch_unit, 32);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ptz_orientation, yaw, 40);
KELDO_CODE_BLOCK_AT(Keldo_code_block_ptz_orientation, yaw_unit, 48);

#undef KELDO_CODE_BLOCK_AT
#undef KELDO_CODE_BLOCK_SIZE
#undef KELDO_CODE_BLOCK_ASSERT
#endif

#endif /* KELDO_CODE_BLOCK_H */
