/*
 * Wraps raw FFmpeg contexts in shared pointers that release them with the matching FFmpeg call
 * when the last holder lets go.
 */
#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"

namespace keldo::ext::ffmpeg
{

std::shared_ptr<AVCodecContext> make_shared_codec_context(AVCodecContext* context)
{
    // The release function wants the address of a pointer, so it gets that of the lambda's own
    // copy. A null context gives an empty owner that compares equal to nullptr.
    return std::shared_ptr<AVCodecContext>(context, [](AVCodecContext* c) { avcodec_free_context(&c); });
}

std::shared_ptr<AVFormatContext> make_shared_format_context(AVFormatContext* context)
{
    // An opened input is closed (which frees it too); an unopened one is freed.
    return std::shared_ptr<AVFormatContext>(context,
                                            [](AVFormatContext* c)
                                            {
                                                if (c && c->iformat)
                                                    avformat_close_input(&c);
                                                else
                                                    avformat_free_context(c);
                                            });
}

} // namespace keldo::ext::ffmpeg
