/* The Ladybug camera library of this system: a simulated 360-degree camera
 * with six sensors, stream files, calibration files, frame rendering on the
 * CPU and image files. Every operation returns LADYBUG_OK (0) or a failure
 * code.
 *
 * The camera bus is described by a text file named by the environment
 * variable KELDO_LADYBUG_SIM_BUS (see README.md beside this header); without
 * that file there is no camera. */
#ifndef KELDO_EXT_PGR_SIM_LADYBUG_H
#define KELDO_EXT_PGR_SIM_LADYBUG_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef int LadybugError;

    enum
    {
        LADYBUG_OK = 0,
        LADYBUG_FAILED = 1,
        LADYBUG_INVALID_ARGUMENT = 2,
        LADYBUG_INVALID_CONTEXT = 3,
        LADYBUG_NO_CAMERA = 4,
        LADYBUG_NOT_INITIALIZED = 5,
        LADYBUG_NOT_STARTED = 6,
        LADYBUG_TIMEOUT = 7,
        LADYBUG_FILE_ERROR = 8,
        LADYBUG_NOT_SUPPORTED = 9,
        LADYBUG_END_OF_STREAM = 10,
        LADYBUG_NOT_CONFIGURED = 11,
        LADYBUG_INJECTED_FAILURE = 12
    };

    typedef struct LadybugContextData* LadybugContext;
    typedef struct LadybugStreamContextData* LadybugStreamContext;

/* Number of sensors of a camera. */
#define LADYBUG_NUM_CAMERAS 6

/* Data formats 1 to 12 and 14 (any: what the camera delivers). Formats 7 to
 * 12 carry 16-bit samples, the others 8-bit samples; the frame buffer holds
 * the six Bayer sensor images one after the other. */
#define LADYBUG_DATAFORMAT_ANY 14

    /* Stippled (Bayer) formats. */
    enum
    {
        LADYBUG_BGGR = 0,
        LADYBUG_GBRG = 1,
        LADYBUG_GRBG = 2,
        LADYBUG_RGGB = 3,
        LADYBUG_DEFAULT_STIPPLED = 4
    };

    /* Pixel formats of converted and rendered images. */
    enum
    {
        LADYBUG_MONO8 = 0x1,
        LADYBUG_MONO16 = 0x20,
        LADYBUG_RAW8 = 0x200,
        LADYBUG_RAW16 = 0x400,
        LADYBUG_BGR = 0x10000001,
        LADYBUG_BGRU = 0x10000002,
        LADYBUG_BGR16 = 0x10000004,
        LADYBUG_BGRU16 = 0x10000008,
        LADYBUG_BGR16F = 0x10000010,
        LADYBUG_BGR32F = 0x10000020,
        LADYBUG_RGB = 0x20000001,
        LADYBUG_RGBU = 0x20000002,
        LADYBUG_RGB16 = 0x20000004,
        LADYBUG_RGBU16 = 0x20000008,
        LADYBUG_RGB16F = 0x20000010,
        LADYBUG_RGB32F = 0x20000020
    };

    /* Output images: 0x40 << i. Rectified images of cameras 0 to 5, then the
     * panorama (cylindrical), the dome (upper hemisphere, azimuthal), the
     * spherical (equirectangular) image and the six rectified images side by
     * side. */
    enum
    {
        LADYBUG_RECTIFIED_CAM0 = 0x40,
        LADYBUG_RECTIFIED_CAM1 = 0x80,
        LADYBUG_RECTIFIED_CAM2 = 0x100,
        LADYBUG_RECTIFIED_CAM3 = 0x200,
        LADYBUG_RECTIFIED_CAM4 = 0x400,
        LADYBUG_RECTIFIED_CAM5 = 0x800,
        LADYBUG_PANORAMIC = 0x1000,
        LADYBUG_DOME = 0x2000,
        LADYBUG_SPHERICAL = 0x4000,
        LADYBUG_ALL_RECTIFIED_IMAGES = 0x8000
    };

/* Colour processing (demosaicing) methods 0 to 10: 0 and 1 nearest
 * neighbour, 2 to 6 bilinear, 7 to 10 edge aware. */
#define LADYBUG_NUM_COLOR_METHODS 11

    /* Image file formats. */
    enum
    {
        LADYBUG_FILEFORMAT_PGM = 0,
        LADYBUG_FILEFORMAT_PPM = 1,
        LADYBUG_FILEFORMAT_BMP = 2,
        LADYBUG_FILEFORMAT_JPG = 3,
        LADYBUG_FILEFORMAT_PNG = 4,
        LADYBUG_FILEFORMAT_TIFF = 5,
        LADYBUG_FILEFORMAT_EXIF = 6,
        LADYBUG_FILEFORMAT_HDR = 7
    };

    /* Context features: the status written is 0 when the feature is supported. */
    enum
    {
        LADYBUG_FEATURE_GPU_PROCESSING = 0
    };

    /* Camera property numbers. */
    enum
    {
        LADYBUG_BRIGHTNESS = 0,
        LADYBUG_AUTO_EXPOSURE = 1,
        LADYBUG_WHITE_BALANCE = 3,
        LADYBUG_GAMMA = 6,
        LADYBUG_SHUTTER = 12,
        LADYBUG_GAIN = 13,
        LADYBUG_FRAME_RATE = 14
    };

    typedef struct LadybugImageBorder
    {
        uint32_t uiTopRows;
        uint32_t uiBottomRows;
        uint32_t uiLeftCols;
        uint32_t uiRightCols;
    } LadybugImageBorder;

    typedef struct LadybugTimestamp
    {
        uint32_t ulSeconds;
        uint32_t ulMicroSeconds;
        uint32_t ulCycleSeconds; /* 0 to 127 */
        uint32_t ulCycleCount;   /* 0 to 7999 */
        uint32_t ulCycleOffset;  /* 0 to 3071 */
    } LadybugTimestamp;

    /* The image-information block: 128 bytes. */
    typedef struct LadybugImageInfo
    {
        uint32_t ulFingerprint;
        uint32_t ulVersion;
        uint32_t ulTimeSeconds;
        uint32_t ulTimeMicroSeconds;
        uint32_t ulSequenceId;
        uint32_t ulHRate;
        uint32_t arulGainAdjust[6];
        uint32_t ulWhiteBalance;
        uint32_t ulBayerGain;
        uint32_t ulBayerMap;
        uint32_t ulBrightness;
        uint32_t ulGamma;
        uint32_t ulSerialNum;
        uint32_t ulShutter[6];
        uint32_t ulReserved[8];
    } LadybugImageInfo;

    /* One frame of six sensor images: 288 bytes. */
    typedef struct LadybugImage
    {
        uint32_t uiCols;
        uint32_t uiRows;
        uint32_t uiFullCols;
        uint32_t uiFullRows;
        LadybugImageBorder imageBorder;
        LadybugTimestamp timeStamp;
        int32_t resolution;
        int32_t dataFormat;
        int32_t bStippled;
        int32_t stippledFormat;
        uint32_t uiDataSizeBytes;
        unsigned char* pData;
        LadybugImageInfo imageInfo;
        uint32_t ulReserved[20];
    } LadybugImage;

    /* One rendered image: 280 bytes. The three view parameters are unset when
     * below -1e308. */
    typedef struct LadybugProcessedImage
    {
        uint32_t uiCols;
        uint32_t uiRows;
        uint32_t pixelFormat;
        uint32_t ulReserved0;
        unsigned char* pData;
        uint32_t ulReserved1[4];
        double dViewParameters[3];
        uint32_t ulReserved2[54];
    } LadybugProcessedImage;

    typedef struct LadybugCameraInfo
    {
        uint32_t serialBase;
        uint32_t serialHead; /* the serial number that the camera is opened by */
        int32_t deviceType;  /* 0 to 5 */
        uint32_t maxFrameRate;
        char pszModelName[64];
        char pszSensorInfo[64];
    } LadybugCameraInfo;

    typedef struct LadybugTriggerMode
    {
        bool bOnOff;
        uint32_t uiPolarity;
        uint32_t uiSource;
        uint32_t uiMode;
        uint32_t uiParameter;
    } LadybugTriggerMode;

    /* Contexts. */
    LadybugError ladybugCreateContext(LadybugContext* context);
    LadybugError ladybugDestroyContext(LadybugContext* context);

    /* Cameras. */
    LadybugError ladybugBusEnumerateCameras(LadybugContext context, LadybugCameraInfo* cameras,
                                            uint32_t* count);
    LadybugError ladybugInitializeFromSerialNumber(LadybugContext context, uint32_t serial_number);
    LadybugError ladybugInitializeFromIndex(LadybugContext context, uint32_t index);
    LadybugError ladybugSetGrabTimeout(LadybugContext context, uint32_t milliseconds);
    LadybugError ladybugRestoreFromMemoryChannel(LadybugContext context, uint32_t channel);
    LadybugError ladybugGetTriggerMode(LadybugContext context, LadybugTriggerMode* mode);
    LadybugError ladybugSetTriggerMode(LadybugContext context, const LadybugTriggerMode* mode,
                                       bool broadcast);
    LadybugError ladybugStart(LadybugContext context, int32_t data_format);
    LadybugError ladybugStop(LadybugContext context);
    LadybugError ladybugGetAbsProperty(LadybugContext context, int32_t property, float* value);
    LadybugError ladybugSetAbsProperty(LadybugContext context, int32_t property, float value);
    LadybugError ladybugGetProperty(LadybugContext context, int32_t property, uint32_t* value_a,
                                    uint32_t* value_b, bool* automatic);
    LadybugError ladybugSetProperty(LadybugContext context, int32_t property, uint32_t value_a,
                                    uint32_t value_b, bool automatic);
    LadybugError ladybugSetAutoJPEGQualityControlFlag(LadybugContext context, bool on);
    LadybugError ladybugSetJPEGQuality(LadybugContext context, uint32_t quality);
    LadybugError ladybugDoOneShotAutoWhiteBalance(LadybugContext context);
    /* Fills the record; its data stays valid until the next grab on the context. */
    LadybugError ladybugGrabImage(LadybugContext context, LadybugImage* image);

    /* Stream files. */
    LadybugError ladybugCreateStreamContext(LadybugStreamContext* context);
    LadybugError ladybugDestroyStreamContext(LadybugStreamContext* context);
    LadybugError ladybugInitializeStreamForReading(LadybugStreamContext context, const char* path,
                                                   bool asynchronous);
    LadybugError ladybugGetStreamConfigFile(LadybugStreamContext context, const char* path);
    LadybugError ladybugGetStreamNumOfImages(LadybugStreamContext context, uint32_t* count);
    /* The next frame in file order; its data stays valid until the next read. */
    LadybugError ladybugReadImageFromStream(LadybugStreamContext context, LadybugImage* image);
    LadybugError ladybugStopStream(LadybugStreamContext context);

    /* Rendering. */
    LadybugError ladybugSetFalloffCorrectionAttenuation(LadybugContext context, float attenuation);
    LadybugError ladybugSetFalloffCorrectionFlag(LadybugContext context, bool on);
    LadybugError ladybugLoadConfig(LadybugContext context, const char* path);
    LadybugError ladybugConfigureOutputImages(LadybugContext context, uint32_t outputs);
    LadybugError ladybugSetOffScreenImageSize(LadybugContext context, uint32_t output, uint32_t columns,
                                              uint32_t rows);
    LadybugError ladybugSetBlendingParams(LadybugContext context, double max_blending_width);
    LadybugError ladybugGetContextFeatureSupport(LadybugContext context, int32_t feature, int32_t* status);
    LadybugError ladybugSetColorProcessingMethod(LadybugContext context, int32_t method);
    /* Demosaics the six sensor images; destinations, when given, are six buffers
     * of columns x rows pixels of the pixel format. */
    LadybugError ladybugConvertImage(LadybugContext context, const LadybugImage* image,
                                     unsigned char** destinations, uint32_t pixel_format);
    LadybugError ladybugConvertImageGPU(LadybugContext context, const LadybugImage* image,
                                        void** device_destinations, uint32_t pixel_format);
    /* Takes the six converted images: from the buffers when given, else from the
     * last conversion. */
    LadybugError ladybugUpdateTextures(LadybugContext context, uint32_t count, const unsigned char** buffers,
                                       uint32_t pixel_format);
    LadybugError ladybugUpdateTexturesGPU(LadybugContext context, uint32_t count, void** device_buffers,
                                          uint32_t pixel_format);
    /* The pixels stay valid until the next render on the context. */
    LadybugError ladybugRenderOffScreenImage(LadybugContext context, uint32_t output, uint32_t pixel_format,
                                             LadybugProcessedImage* image);

    /* Image files. */
    LadybugError ladybugSaveImage(LadybugContext context, const LadybugProcessedImage* image,
                                  const char* path, int32_t format, bool asynchronous);

    /* What the simulation adds for tests and tools. */

    /* Writes the default calibration of a six-sensor camera. */
    LadybugError ladybugSimWriteCalibration(const char* path);

    typedef struct LadybugSimStreamSettings
    {
        uint32_t frames;
        uint32_t columns; /* of one sensor image */
        uint32_t rows;
        int32_t dataFormat;
        int32_t resolution;
        int32_t stippledFormat;
        uint32_t serialNumber;
        const char* calibrationPath; /* NULL: the default calibration */
    } LadybugSimStreamSettings;

    /* Writes a stream file of synthetic frames. */
    LadybugError ladybugSimWriteStream(const char* path, const LadybugSimStreamSettings* settings);

    /* The call log: one line per call ("name" or "name arguments"), oldest
     * first. Copies at most size - 1 bytes and a terminating zero; returns the
     * length of the whole log. */
    size_t ladybugSimCallLog(char* buffer, size_t size);
    void ladybugSimClearCallLog(void);

#ifdef __cplusplus
}
#endif

#endif
