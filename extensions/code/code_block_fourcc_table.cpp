#include "code_block_fourcc_table.h"

#include "keldo/cmp/fourcc.h"

#include <algorithm>
#include <iterator>

namespace keldo::xtn::code
{

namespace
{

// Each row: the code's value, the codec id and the pixel format; the comment
// shows the code's bytes (printable ones as characters, others in brackets).
constexpr Fourcc_table_row table[] = {
    {0x00000003u, {14, 44}},         // [3][0][0][0] CODEC_ID_RAWVIDEO PIX_FMT_RGB565LE
    {0x00424752u, {14, 296}},        // RGB[0] CODEC_ID_RAWVIDEO PIX_FMT_RGB0
    {0x00524742u, {14, 298}},        // BGR[0] CODEC_ID_RAWVIDEO PIX_FMT_BGR0
    {0x03524742u, {14, 3}},          // BGR[3] CODEC_ID_RAWVIDEO PIX_FMT_BGR24
    {0x03726762u, {14, 2}},          // bgr[3] CODEC_ID_RAWVIDEO PIX_FMT_RGB24
    {0x04060248u, {28, -1}},         // H[2][6][4] CODEC_ID_H264
    {0x04060268u, {28, -1}},         // h[2][6][4] CODEC_ID_H264
    {0x04424752u, {14, 23}},         // RGB[4] CODEC_ID_RAWVIDEO PIX_FMT_RGB4
    {0x04524742u, {14, 20}},         // BGR[4] CODEC_ID_RAWVIDEO PIX_FMT_BGR4
    {0x08003347u, {14, 82}},         // G3[0][8] CODEC_ID_RAWVIDEO PIX_FMT_GBRP
    {0x08003447u, {14, 317}},        // G4[0][8] CODEC_ID_RAWVIDEO PIX_FMT_GBRAP
    {0x08003459u, {14, 299}},        // Y4[0][8] CODEC_ID_RAWVIDEO PIX_FMT_YUVA444P
    {0x080A3459u, {14, 300}},        // Y4[10][8] CODEC_ID_RAWVIDEO PIX_FMT_YUVA422P
    {0x080B3459u, {14, 35}},         // Y4[11][8] CODEC_ID_RAWVIDEO PIX_FMT_YUVA420P
    {0x08424752u, {14, 22}},         // RGB[8] CODEC_ID_RAWVIDEO PIX_FMT_RGB8
    {0x084247BAu, {14, 323}},        // [186]GB[8] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_GBRG8
    {0x084742BAu, {14, 321}},        // [186]BG[8] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_BGGR8
    {0x084752BAu, {14, 322}},        // [186]RG[8] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_RGGB8
    {0x084C4150u, {14, 11}},         // PAL[8] CODEC_ID_RAWVIDEO PIX_FMT_PAL8
    {0x08524742u, {14, 19}},         // BGR[8] CODEC_ID_RAWVIDEO PIX_FMT_BGR8
    {0x085247BAu, {14, 324}},        // [186]GR[8] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_GRBG8
    {0x09003347u, {14, 84}},         // G3[0][9] CODEC_ID_RAWVIDEO PIX_FMT_GBRP9LE
    {0x09003359u, {14, 76}},         // Y3[0][9] CODEC_ID_RAWVIDEO PIX_FMT_YUV444P9LE
    {0x09003459u, {14, 96}},         // Y4[0][9] CODEC_ID_RAWVIDEO PIX_FMT_YUVA444P9LE
    {0x090A3359u, {14, 80}},         // Y3[10][9] CODEC_ID_RAWVIDEO PIX_FMT_YUV422P9LE
    {0x090A3459u, {14, 94}},         // Y4[10][9] CODEC_ID_RAWVIDEO PIX_FMT_YUVA422P9LE
    {0x090B3359u, {14, 70}},         // Y3[11][9] CODEC_ID_RAWVIDEO PIX_FMT_YUV420P9LE
    {0x090B3459u, {14, 92}},         // Y4[11][9] CODEC_ID_RAWVIDEO PIX_FMT_YUVA420P9LE
    {0x0A003347u, {14, 86}},         // G3[0][10] CODEC_ID_RAWVIDEO PIX_FMT_GBRP10LE
    {0x0A003359u, {14, 78}},         // Y3[0][10] CODEC_ID_RAWVIDEO PIX_FMT_YUV444P10LE
    {0x0A003459u, {14, 102}},        // Y4[0][10] CODEC_ID_RAWVIDEO PIX_FMT_YUVA444P10LE
    {0x0A0A3359u, {14, 74}},         // Y3[10][10] CODEC_ID_RAWVIDEO PIX_FMT_YUV422P10LE
    {0x0A0A3459u, {14, 100}},        // Y4[10][10] CODEC_ID_RAWVIDEO PIX_FMT_YUVA422P10LE
    {0x0A0B3359u, {14, 72}},         // Y3[11][10] CODEC_ID_RAWVIDEO PIX_FMT_YUV420P10LE
    {0x0A0B3459u, {14, 98}},         // Y4[11][10] CODEC_ID_RAWVIDEO PIX_FMT_YUVA420P10LE
    {0x0C003347u, {14, 314}},        // G3[0][12] CODEC_ID_RAWVIDEO PIX_FMT_GBRP12LE
    {0x0C003359u, {14, 310}},        // Y3[0][12] CODEC_ID_RAWVIDEO PIX_FMT_YUV444P12LE
    {0x0C0A3359u, {14, 306}},        // Y3[10][12] CODEC_ID_RAWVIDEO PIX_FMT_YUV422P12LE
    {0x0C0B3359u, {14, 302}},        // Y3[11][12] CODEC_ID_RAWVIDEO PIX_FMT_YUV420P12LE
    {0x0C424752u, {14, 62}},         // RGB[12] CODEC_ID_RAWVIDEO PIX_FMT_RGB444LE
    {0x0C524742u, {14, 64}},         // BGR[12] CODEC_ID_RAWVIDEO PIX_FMT_BGR444LE
    {0x0E003347u, {14, 316}},        // G3[0][14] CODEC_ID_RAWVIDEO PIX_FMT_GBRP14LE
    {0x0E003359u, {14, 312}},        // Y3[0][14] CODEC_ID_RAWVIDEO PIX_FMT_YUV444P14LE
    {0x0E0A3359u, {14, 308}},        // Y3[10][14] CODEC_ID_RAWVIDEO PIX_FMT_YUV422P14LE
    {0x0E0B3359u, {14, 304}},        // Y3[11][14] CODEC_ID_RAWVIDEO PIX_FMT_YUV420P14LE
    {0x0F424752u, {14, 46}},         // RGB[15] CODEC_ID_RAWVIDEO PIX_FMT_RGB555LE
    {0x0F524742u, {14, 50}},         // BGR[15] CODEC_ID_RAWVIDEO PIX_FMT_BGR555LE
    {0x10003159u, {14, 32}},         // Y1[0][16] CODEC_ID_RAWVIDEO PIX_FMT_GRAY16LE
    {0x10003347u, {14, 88}},         // G3[0][16] CODEC_ID_RAWVIDEO PIX_FMT_GBRP16LE
    {0x10003359u, {14, 58}},         // Y3[0][16] CODEC_ID_RAWVIDEO PIX_FMT_YUV444P16LE
    {0x10003447u, {14, 319}},        // G4[0][16] CODEC_ID_RAWVIDEO PIX_FMT_GBRAP16LE
    {0x10003459u, {14, 108}},        // Y4[0][16] CODEC_ID_RAWVIDEO PIX_FMT_YUVA444P16LE
    {0x100A3359u, {14, 56}},         // Y3[10][16] CODEC_ID_RAWVIDEO PIX_FMT_YUV422P16LE
    {0x100A3459u, {14, 106}},        // Y4[10][16] CODEC_ID_RAWVIDEO PIX_FMT_YUVA422P16LE
    {0x100B3359u, {14, 54}},         // Y3[11][16] CODEC_ID_RAWVIDEO PIX_FMT_YUV420P16LE
    {0x100B3459u, {14, 104}},        // Y4[11][16] CODEC_ID_RAWVIDEO PIX_FMT_YUVA420P16LE
    {0x10424752u, {14, 44}},         // RGB[16] CODEC_ID_RAWVIDEO PIX_FMT_RGB565LE
    {0x104247BAu, {14, 329}},        // [186]GB[16] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_GBRG16LE
    {0x104742BAu, {14, 325}},        // [186]BG[16] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_BGGR16LE
    {0x104752BAu, {14, 327}},        // [186]RG[16] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_RGGB16LE
    {0x10524742u, {14, 48}},         // BGR[16] CODEC_ID_RAWVIDEO PIX_FMT_BGR565LE
    {0x105247BAu, {14, 331}},        // [186]GR[16] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_GRBG16LE
    {0x18424752u, {14, 2}},          // RGB[24] CODEC_ID_RAWVIDEO PIX_FMT_RGB24
    {0x18524742u, {14, 3}},          // BGR[24] CODEC_ID_RAWVIDEO PIX_FMT_BGR24
    {0x20203859u, {14, 8}},          // Y8[32][32] CODEC_ID_RAWVIDEO PIX_FMT_GRAY8
    {0x20474E4Du, {63, -1}},         // MNG[32] CODEC_ID_PNG
    {0x20535444u, {86020, -1}},      // DTS[32] CODEC_ID_DTS
    {0x20616774u, {95, -1}},         // tga[32] CODEC_ID_TARGA
    {0x20636D73u, {50, -1}},         // smc[32] CODEC_ID_SMC
    {0x20637664u, {25, -1}},         // dvc[32] CODEC_ID_DVVIDEO
    {0x20656C72u, {56, -1}},         // rle[32] CODEC_ID_QTRLE
    {0x20666967u, {99, -1}},         // gif[32] CODEC_ID_GIF
    {0x20676E70u, {63, -1}},         // png[32] CODEC_ID_PNG
    {0x20696773u, {103, -1}},        // sgi[32] CODEC_ID_SGI
    {0x20727865u, {809850962, -1}},  // exr[32] CODEC_ID_EXR
    {0x2076316Du, {1, -1}},          // m1v[32] CODEC_ID_MPEG1VIDEO
    {0x20776172u, {65541, -1}},      // raw[32] CODEC_ID_PCM_U8
    {0x20787064u, {130, -1}},        // dpx[32] CODEC_ID_DPX
    {0x245A5958u, {14, 110}},        // XYZ$ CODEC_ID_RAWVIDEO PIX_FMT_XYZ12LE
    {0x30303859u, {14, 8}},          // Y800 CODEC_ID_RAWVIDEO PIX_FMT_GRAY8
    {0x30313272u, {135, -1}},        // r210 CODEC_ID_R210
    {0x30313276u, {129, -1}},        // v210 CODEC_ID_V210
    {0x30313449u, {14, 6}},          // I410 CODEC_ID_RAWVIDEO PIX_FMT_YUV410P
    {0x30313476u, {159, -1}},        // v410 CODEC_ID_V410
    {0x30314752u, {14, 327}},        // RG10 CODEC_ID_RAWVIDEO PIX_FMT_BAYER_RGGB16LE
    {0x30323449u, {14, 12}},         // I420 CODEC_ID_RAWVIDEO PIX_FMT_YUVJ420P
    {0x3032344Au, {14, 12}},         // J420 CODEC_ID_RAWVIDEO PIX_FMT_YUVJ420P
    {0x30323452u, {14, 0}},          // R420 CODEC_ID_RAWVIDEO PIX_FMT_YUV420P
    {0x30343449u, {14, 33}},         // I440 CODEC_ID_RAWVIDEO PIX_FMT_YUV440P
    {0x3034344Au, {14, 34}},         // J440 CODEC_ID_RAWVIDEO PIX_FMT_YUVJ440P
    {0x30424752u, {14, 42}},         // RGB0 CODEC_ID_RAWVIDEO PIX_FMT_RGB48LE
    {0x30524742u, {14, 68}},         // BGR0 CODEC_ID_RAWVIDEO PIX_FMT_BGR48LE
    {0x30573142u, {14, 9}},          // B1W0 CODEC_ID_RAWVIDEO PIX_FMT_MONOWHITE
    {0x312D6376u, {72, -1}},         // vc-1 CODEC_ID_VC1
    {0x31313449u, {14, 7}},          // I411 CODEC_ID_RAWVIDEO PIX_FMT_YUV411P
    {0x31313452u, {14, 7}},          // R411 CODEC_ID_RAWVIDEO PIX_FMT_YUV411P
    {0x31313459u, {14, 18}},         // Y411 CODEC_ID_RAWVIDEO PIX_FMT_UYYVYY411
    {0x3132564Eu, {14, 26}},         // NV21 CODEC_ID_RAWVIDEO PIX_FMT_NV21
    {0x31335056u, {30, -1}},         // VP31 CODEC_ID_VP3
    {0x31356478u, {2, -1}},          // xd51 CODEC_ID_MPEG2VIDEO
    {0x31384142u, {14, 321}},        // BA81 CODEC_ID_RAWVIDEO PIX_FMT_BAYER_BGGR8
    {0x31515653u, {23, -1}},         // SVQ1 CODEC_ID_SVQ1
    {0x31573042u, {14, 10}},         // B0W1 CODEC_ID_RAWVIDEO PIX_FMT_MONOBLACK
    {0x31626D64u, {8, -1}},          // dmb1 CODEC_ID_MJPEG
    {0x31637661u, {28, -1}},         // avc1 CODEC_ID_H264
    {0x31637668u, {1211250229, -1}}, // hvc1 CODEC_ID_HEVC
    {0x31645641u, {25, -1}},         // AVd1 CODEC_ID_DVVIDEO
    {0x31656C72u, {1397180754, -1}}, // rle1 CODEC_ID_SGIRLE
    {0x31687664u, {25, -1}},         // dvh1 CODEC_ID_DVVIDEO
    {0x31706D2Eu, {86059, -1}},      // .mp1 CODEC_ID_MP1
    {0x31717673u, {23, -1}},         // svq1 CODEC_ID_SVQ1
    {0x31755632u, {14, 17}},         // 2Vu1 CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x3176316Du, {1, -1}},          // m1v1 CODEC_ID_MPEG1VIDEO
    {0x3176326Du, {2, -1}},          // m2v1 CODEC_ID_MPEG2VIDEO
    {0x31766468u, {2, -1}},          // hdv1 CODEC_ID_MPEG2VIDEO
    {0x31766478u, {2, -1}},          // xdv1 CODEC_ID_MPEG2VIDEO
    {0x31766568u, {1211250229, -1}}, // hev1 CODEC_ID_HEVC
    {0x31767975u, {14, 17}},         // uyv1 CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x3231564Eu, {14, 25}},         // NV12 CODEC_ID_RAWVIDEO PIX_FMT_NV12
    {0x32315659u, {14, 12}},         // YV12 CODEC_ID_RAWVIDEO PIX_FMT_YUVJ420P
    {0x32316961u, {28, -1}},         // ai12 CODEC_ID_H264
    {0x32317679u, {14, 0}},          // yv12 CODEC_ID_RAWVIDEO PIX_FMT_YUV420P
    {0x32323449u, {14, 4}},          // I422 CODEC_ID_RAWVIDEO PIX_FMT_YUV422P
    {0x3232344Au, {14, 13}},         // J422 CODEC_ID_RAWVIDEO PIX_FMT_YUVJ422P
    {0x32323450u, {14, 13}},         // P422 CODEC_ID_RAWVIDEO PIX_FMT_YUVJ422P
    {0x32323456u, {14, 1}},          // V422 CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x32323459u, {14, 1}},          // Y422 CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x32335641u, {14, 28}},         // AV32 CODEC_ID_RAWVIDEO PIX_FMT_RGBA
    {0x32335652u, {14, 298}},        // RV32 CODEC_ID_RAWVIDEO PIX_FMT_BGR0
    {0x32336C66u, {65557, -1}},      // fl32 CODEC_ID_PCM_F32LE
    {0x32336E69u, {65544, -1}},      // in32 CODEC_ID_PCM_S32LE
    {0x32356961u, {28, -1}},         // ai52 CODEC_ID_H264
    {0x32424752u, {14, 22}},         // RGB2 CODEC_ID_RAWVIDEO PIX_FMT_RGB8
    {0x324D4451u, {86035, -1}},      // QDM2 CODEC_ID_QDM2
    {0x32564933u, {13, -1}},         // 3IV2 CODEC_ID_MPEG4
    {0x32595559u, {14, 1}},          // YUY2 CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x32637661u, {28, -1}},         // avc2 CODEC_ID_H264
    {0x32686478u, {2, -1}},          // xdh2 CODEC_ID_MPEG2VIDEO
    {0x32687664u, {25, -1}},         // dvh2 CODEC_ID_DVVIDEO
    {0x32706A6Du, {90, -1}},         // mjp2 CODEC_ID_JPEG2000
    {0x32706D2Eu, {86016, -1}},      // .mp2 CODEC_ID_MP2
    {0x32737661u, {89, -1}},         // avs2 CODEC_ID_CAVS
    {0x32766468u, {2, -1}},          // hdv2 CODEC_ID_MPEG2VIDEO
    {0x32766478u, {2, -1}},          // xdv2 CODEC_ID_MPEG2VIDEO
    {0x32767561u, {14, 17}},         // auv2 CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x32767579u, {14, 1}},          // yuv2 CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x32797862u, {129, -1}},        // bxy2 CODEC_ID_V210
    {0x332D6361u, {86019, -1}},      // ac-3 CODEC_ID_AC3
    {0x332D6365u, {86057, -1}},      // ec-3 CODEC_ID_EAC3
    {0x33316961u, {28, -1}},         // ai13 CODEC_ID_H264
    {0x33356961u, {28, -1}},         // ai53 CODEC_ID_H264
    {0x33363248u, {5, -1}},          // H263 CODEC_ID_H263
    {0x33363268u, {5, -1}},          // h263 CODEC_ID_H263
    {0x33363273u, {5, -1}},          // s263 CODEC_ID_H263
    {0x3343414Du, {86025, -1}},      // MAC3 CODEC_ID_MACE3
    {0x33515653u, {24, -1}},         // SVQ3 CODEC_ID_SVQ3
    {0x33524742u, {14, 3}},          // BGR3 CODEC_ID_RAWVIDEO PIX_FMT_BGR24
    {0x33636173u, {86019, -1}},      // sac3 CODEC_ID_AC3
    {0x33637661u, {28, -1}},         // avc3 CODEC_ID_H264
    {0x33687664u, {25, -1}},         // dvh3 CODEC_ID_DVVIDEO
    {0x33706D2Eu, {86017, -1}},      // .mp3 CODEC_ID_MP3
    {0x33726762u, {14, 2}},          // bgr3 CODEC_ID_RAWVIDEO PIX_FMT_RGB24
    {0x33766468u, {2, -1}},          // hdv3 CODEC_ID_MPEG2VIDEO
    {0x33766478u, {2, -1}},          // xdv3 CODEC_ID_MPEG2VIDEO
    {0x34325652u, {14, 3}},          // RV24 CODEC_ID_RAWVIDEO PIX_FMT_BGR24
    {0x34325659u, {14, 5}},          // YV24 CODEC_ID_RAWVIDEO PIX_FMT_YUV444P
    {0x34326E69u, {65548, -1}},      // in24 CODEC_ID_PCM_S24LE
    {0x34343449u, {14, 5}},          // I444 CODEC_ID_RAWVIDEO PIX_FMT_YUV444P
    {0x3434344Au, {14, 14}},         // J444 CODEC_ID_RAWVIDEO PIX_FMT_YUVJ444P
    {0x34356478u, {2, -1}},          // xd54 CODEC_ID_MPEG2VIDEO
    {0x34363248u, {28, -1}},         // H264 CODEC_ID_H264
    {0x34363268u, {28, -1}},         // h264 CODEC_ID_H264
    {0x34366C66u, {65559, -1}},      // fl64 CODEC_ID_PCM_F64LE
    {0x34367672u, {28, -1}},         // rv64 CODEC_ID_H264
    {0x34616D69u, {69632, -1}},      // ima4 CODEC_ID_ADPCM_IMA_QT
    {0x34637661u, {28, -1}},         // avc4 CODEC_ID_H264
    {0x34687664u, {25, -1}},         // dvh4 CODEC_ID_DVVIDEO
    {0x34766468u, {2, -1}},          // hdv4 CODEC_ID_MPEG2VIDEO
    {0x34766478u, {2, -1}},          // xdv4 CODEC_ID_MPEG2VIDEO
    {0x34767579u, {1498764852, -1}}, // yuv4 CODEC_ID_YUV4
    {0x35315652u, {14, 46}},         // RV15 CODEC_ID_RAWVIDEO PIX_FMT_RGB555LE
    {0x35316961u, {28, -1}},         // ai15 CODEC_ID_H264
    {0x3535354Cu, {14, 46}},         // L555 CODEC_ID_RAWVIDEO PIX_FMT_RGB555LE
    {0x35356478u, {2, -1}},          // xd55 CODEC_ID_MPEG2VIDEO
    {0x35356961u, {28, -1}},         // ai55 CODEC_ID_H264
    {0x35363542u, {14, 43}},         // B565 CODEC_ID_RAWVIDEO PIX_FMT_RGB565BE
    {0x3536354Cu, {14, 44}},         // L565 CODEC_ID_RAWVIDEO PIX_FMT_RGB565LE
    {0x35687664u, {25, -1}},         // dvh5 CODEC_ID_DVVIDEO
    {0x35766468u, {2, -1}},          // hdv5 CODEC_ID_MPEG2VIDEO
    {0x35766478u, {2, -1}},          // xdv5 CODEC_ID_MPEG2VIDEO
    {0x36314F4Eu, {14, -1}},         // NO16 CODEC_ID_RAWVIDEO
    {0x36315652u, {14, 44}},         // RV16 CODEC_ID_RAWVIDEO PIX_FMT_RGB565LE
    {0x36315659u, {14, 4}},          // YV16 CODEC_ID_RAWVIDEO PIX_FMT_YUV422P
    {0x36316961u, {28, -1}},         // ai16 CODEC_ID_H264
    {0x36356961u, {28, -1}},         // ai56 CODEC_ID_H264
    {0x3643414Du, {86026, -1}},      // MAC6 CODEC_ID_MACE6
    {0x36687664u, {25, -1}},         // dvh6 CODEC_ID_DVVIDEO
    {0x36766468u, {2, -1}},          // hdv6 CODEC_ID_MPEG2VIDEO
    {0x36766478u, {2, -1}},          // xdv6 CODEC_ID_MPEG2VIDEO
    {0x37766468u, {2, -1}},          // hdv7 CODEC_ID_MPEG2VIDEO
    {0x37766478u, {2, -1}},          // xdv7 CODEC_ID_MPEG2VIDEO
    {0x38303376u, {1446195256, -1}}, // v308 CODEC_ID_V308
    {0x38303476u, {1446260792, -1}}, // v408 CODEC_ID_V408
    {0x38303663u, {1664495672, -1}}, // c608 CODEC_ID_EIA_608
    {0x38307076u, {142, -1}},        // vp08 CODEC_ID_VP8
    {0x38766468u, {2, -1}},          // hdv8 CODEC_ID_MPEG2VIDEO
    {0x38766478u, {2, -1}},          // xdv8 CODEC_ID_MPEG2VIDEO
    {0x39356478u, {2, -1}},          // xd59 CODEC_ID_MPEG2VIDEO
    {0x39555659u, {14, 6}},          // YVU9 CODEC_ID_RAWVIDEO PIX_FMT_YUV410P
    {0x39565559u, {14, 6}},          // YUV9 CODEC_ID_RAWVIDEO PIX_FMT_YUV410P
    {0x39766468u, {2, -1}},          // hdv9 CODEC_ID_MPEG2VIDEO
    {0x39766478u, {2, -1}},          // xdv9 CODEC_ID_MPEG2VIDEO
    {0x40414252u, {14, 292}},        // RBA@ CODEC_ID_RAWVIDEO PIX_FMT_RGBA64LE
    {0x40415242u, {14, 294}},        // BRA@ CODEC_ID_RAWVIDEO PIX_FMT_BGRA64LE
    {0x41303449u, {14, 35}},         // I40A CODEC_ID_RAWVIDEO PIX_FMT_YUVA420P
    {0x41323449u, {14, 300}},        // I42A CODEC_ID_RAWVIDEO PIX_FMT_YUVA422P
    {0x41424752u, {14, 28}},         // RGBA CODEC_ID_RAWVIDEO PIX_FMT_RGBA
    {0x41425240u, {14, 291}},        // @RBA CODEC_ID_RAWVIDEO PIX_FMT_RGBA64BE
    {0x41524240u, {14, 293}},        // @BRA CODEC_ID_RAWVIDEO PIX_FMT_BGRA64BE
    {0x41524742u, {14, 30}},         // BGRA CODEC_ID_RAWVIDEO PIX_FMT_BGRA
    {0x41565559u, {14, 299}},        // YUVA CODEC_ID_RAWVIDEO PIX_FMT_YUVA444P
    {0x42313459u, {14, 7}},          // Y41B CODEC_ID_RAWVIDEO PIX_FMT_YUV411P
    {0x42323459u, {14, 13}},         // Y42B CODEC_ID_RAWVIDEO PIX_FMT_YUVJ422P
    {0x42393049u, {14, 69}},         // I09B CODEC_ID_RAWVIDEO PIX_FMT_YUV420P9BE
    {0x42393249u, {14, 79}},         // I29B CODEC_ID_RAWVIDEO PIX_FMT_YUV422P9BE
    {0x42393449u, {14, 75}},         // I49B CODEC_ID_RAWVIDEO PIX_FMT_YUV444P9BE
    {0x42413049u, {14, 71}},         // I0AB CODEC_ID_RAWVIDEO PIX_FMT_YUV420P10BE
    {0x42413249u, {14, 73}},         // I2AB CODEC_ID_RAWVIDEO PIX_FMT_YUV422P10BE
    {0x42413449u, {14, 77}},         // I4AB CODEC_ID_RAWVIDEO PIX_FMT_YUV444P10BE
    {0x42433049u, {14, 301}},        // I0CB CODEC_ID_RAWVIDEO PIX_FMT_YUV420P12BE
    {0x42433249u, {14, 305}},        // I2CB CODEC_ID_RAWVIDEO PIX_FMT_YUV422P12BE
    {0x42433449u, {14, 309}},        // I4CB CODEC_ID_RAWVIDEO PIX_FMT_YUV444P12BE
    {0x42463049u, {14, 55}},         // I0FB CODEC_ID_RAWVIDEO PIX_FMT_YUV420P16BE
    {0x42463449u, {14, 59}},         // I4FB CODEC_ID_RAWVIDEO PIX_FMT_YUV444P16BE
    {0x42474752u, {14, 322}},        // RGGB CODEC_ID_RAWVIDEO PIX_FMT_BAYER_RGGB8
    {0x42475200u, {14, 295}},        // [0]RGB CODEC_ID_RAWVIDEO PIX_FMT_0RGB
    {0x4247520Cu, {14, 65}},         // [12]RGB CODEC_ID_RAWVIDEO PIX_FMT_BGR444BE
    {0x4247520Fu, {14, 49}},         // [15]RGB CODEC_ID_RAWVIDEO PIX_FMT_BGR555BE
    {0x42475210u, {14, 47}},         // [16]RGB CODEC_ID_RAWVIDEO PIX_FMT_BGR565BE
    {0x42475230u, {14, 41}},         // 0RGB CODEC_ID_RAWVIDEO PIX_FMT_RGB48BE
    {0x42475241u, {14, 27}},         // ARGB CODEC_ID_RAWVIDEO PIX_FMT_ARGB
    {0x434D4451u, {86067, -1}},      // QDMC CODEC_ID_QDMC
    {0x43594448u, {14, 17}},         // HDYC CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x43614C66u, {86028, -1}},      // fLaC CODEC_ID_FLAC
    {0x44495658u, {13, -1}},         // XVID CODEC_ID_MPEG4
    {0x44564933u, {17, -1}},         // 3IVD CODEC_ID_MSMPEG4V3
    {0x454C5257u, {46, -1}},         // WRLE CODEC_ID_MSRLE
    {0x454E4F4Eu, {65541, -1}},      // NONE CODEC_ID_PCM_U8
    {0x47330009u, {14, 83}},         // [9][0]3G CODEC_ID_RAWVIDEO PIX_FMT_GBRP9BE
    {0x4733000Au, {14, 85}},         // [10][0]3G CODEC_ID_RAWVIDEO PIX_FMT_GBRP10BE
    {0x4733000Cu, {14, 313}},        // [12][0]3G CODEC_ID_RAWVIDEO PIX_FMT_GBRP12BE
    {0x4733000Eu, {14, 315}},        // [14][0]3G CODEC_ID_RAWVIDEO PIX_FMT_GBRP14BE
    {0x47330010u, {14, 87}},         // [16][0]3G CODEC_ID_RAWVIDEO PIX_FMT_GBRP16BE
    {0x47340010u, {14, 318}},        // [16][0]4G CODEC_ID_RAWVIDEO PIX_FMT_GBRAP16BE
    {0x47423432u, {14, 3}},          // 24BG CODEC_ID_RAWVIDEO PIX_FMT_BGR24
    {0x47425247u, {14, 324}},        // GRBG CODEC_ID_RAWVIDEO PIX_FMT_BAYER_GRBG8
    {0x4745504Du, {1, -1}},          // MPEG CODEC_ID_MPEG1VIDEO
    {0x47504A4Du, {8, -1}},          // MJPG CODEC_ID_MJPEG
    {0x47524247u, {14, 323}},        // GBRG CODEC_ID_RAWVIDEO PIX_FMT_BAYER_GBRG8
    {0x49555641u, {1096176969, 17}}, // AVUI CODEC_ID_AVUI PIX_FMT_UYVY422
    {0x4A445641u, {1096176238, -1}}, // AVDJ CODEC_ID_AVRN
    {0x4C393049u, {14, 70}},         // I09L CODEC_ID_RAWVIDEO PIX_FMT_YUV420P9LE
    {0x4C393249u, {14, 80}},         // I29L CODEC_ID_RAWVIDEO PIX_FMT_YUV422P9LE
    {0x4C393449u, {14, 76}},         // I49L CODEC_ID_RAWVIDEO PIX_FMT_YUV444P9LE
    {0x4C413049u, {14, 72}},         // I0AL CODEC_ID_RAWVIDEO PIX_FMT_YUV420P10LE
    {0x4C413249u, {14, 74}},         // I2AL CODEC_ID_RAWVIDEO PIX_FMT_YUV422P10LE
    {0x4C413449u, {14, 78}},         // I4AL CODEC_ID_RAWVIDEO PIX_FMT_YUV444P10LE
    {0x4C433049u, {14, 302}},        // I0CL CODEC_ID_RAWVIDEO PIX_FMT_YUV420P12LE
    {0x4C433249u, {14, 306}},        // I2CL CODEC_ID_RAWVIDEO PIX_FMT_YUV422P12LE
    {0x4C433449u, {14, 310}},        // I4CL CODEC_ID_RAWVIDEO PIX_FMT_YUV444P12LE
    {0x4C463049u, {14, 54}},         // I0FL CODEC_ID_RAWVIDEO PIX_FMT_YUV420P16LE
    {0x4C463449u, {14, 58}},         // I4FL CODEC_ID_RAWVIDEO PIX_FMT_YUV444P16LE
    {0x4C4C454Eu, {86050, -1}},      // NELL CODEC_ID_NELLYMOSER
    {0x4E585053u, {86052, -1}},      // SPXN CODEC_ID_SPEEX
    {0x4F4F5644u, {14, 1}},          // DVOO CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x50303434u, {14, 34}},         // 440P CODEC_ID_RAWVIDEO PIX_FMT_YUVJ440P
    {0x50313134u, {14, 7}},          // 411P CODEC_ID_RAWVIDEO PIX_FMT_YUV411P
    {0x50313459u, {1496592720, -1}}, // Y41P CODEC_ID_Y41P
    {0x50323234u, {14, 13}},         // 422P CODEC_ID_RAWVIDEO PIX_FMT_YUVJ422P
    {0x50343434u, {14, 14}},         // 444P CODEC_ID_RAWVIDEO PIX_FMT_YUVJ444P
    {0x52474200u, {14, 297}},        // [0]BGR CODEC_ID_RAWVIDEO PIX_FMT_0BGR
    {0x5247420Cu, {14, 63}},         // [12]BGR CODEC_ID_RAWVIDEO PIX_FMT_RGB444BE
    {0x5247420Fu, {14, 45}},         // [15]BGR CODEC_ID_RAWVIDEO PIX_FMT_RGB555BE
    {0x52474210u, {14, 43}},         // [16]BGR CODEC_ID_RAWVIDEO PIX_FMT_RGB565BE
    {0x52474230u, {14, 67}},         // 0BGR CODEC_ID_RAWVIDEO PIX_FMT_BGR48BE
    {0x52474241u, {14, 29}},         // ABGR CODEC_ID_RAWVIDEO PIX_FMT_ABGR
    {0x53445553u, {1096176208, -1}}, // SUDS CODEC_ID_AVRP
    {0x53504238u, {49, -1}},         // 8BPS CODEC_ID_8BPS
    {0x564E5559u, {14, 1}},          // YUNV CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x564E5955u, {14, 17}},         // UYNV CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x56555949u, {14, 12}},         // IYUV CODEC_ID_RAWVIDEO PIX_FMT_YUVJ420P
    {0x56595559u, {14, 1}},          // YUYV CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x57415257u, {14, -1}},         // WRAW CODEC_ID_RAWVIDEO
    {0x58564944u, {13, -1}},         // DIVX CODEC_ID_MPEG4
    {0x58595A24u, {14, 111}},        // $ZYX CODEC_ID_RAWVIDEO PIX_FMT_XYZ12BE
    {0x59310010u, {14, 31}},         // [16][0]1Y CODEC_ID_RAWVIDEO PIX_FMT_GRAY16BE
    {0x59330009u, {14, 75}},         // [9][0]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV444P9BE
    {0x5933000Au, {14, 77}},         // [10][0]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV444P10BE
    {0x5933000Cu, {14, 309}},        // [12][0]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV444P12BE
    {0x5933000Eu, {14, 311}},        // [14][0]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV444P14BE
    {0x59330010u, {14, 59}},         // [16][0]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV444P16BE
    {0x59330A09u, {14, 79}},         // [9][10]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV422P9BE
    {0x59330A0Au, {14, 73}},         // [10][10]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV422P10BE
    {0x59330A0Cu, {14, 305}},        // [12][10]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV422P12BE
    {0x59330A0Eu, {14, 307}},        // [14][10]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV422P14BE
    {0x59330A10u, {14, 57}},         // [16][10]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV422P16BE
    {0x59330B09u, {14, 69}},         // [9][11]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV420P9BE
    {0x59330B0Au, {14, 71}},         // [10][11]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV420P10BE
    {0x59330B0Cu, {14, 301}},        // [12][11]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV420P12BE
    {0x59330B0Eu, {14, 303}},        // [14][11]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV420P14BE
    {0x59330B10u, {14, 55}},         // [16][11]3Y CODEC_ID_RAWVIDEO PIX_FMT_YUV420P16BE
    {0x59340009u, {14, 95}},         // [9][0]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA444P9BE
    {0x5934000Au, {14, 101}},        // [10][0]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA444P10BE
    {0x59340010u, {14, 107}},        // [16][0]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA444P16BE
    {0x59340A09u, {14, 93}},         // [9][10]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA422P9BE
    {0x59340A0Au, {14, 99}},         // [10][10]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA422P10BE
    {0x59340A10u, {14, 105}},        // [16][10]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA422P16BE
    {0x59340B09u, {14, 91}},         // [9][11]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA420P9BE
    {0x59340B0Au, {14, 97}},         // [10][11]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA420P10BE
    {0x59340B10u, {14, 103}},        // [16][11]4Y CODEC_ID_RAWVIDEO PIX_FMT_YUVA420P16BE
    {0x59423442u, {14, 24}},         // B4BY CODEC_ID_RAWVIDEO PIX_FMT_RGB4_BYTE
    {0x59423452u, {14, 21}},         // R4BY CODEC_ID_RAWVIDEO PIX_FMT_BGR4_BYTE
    {0x59455247u, {14, 8}},          // GREY CODEC_ID_RAWVIDEO PIX_FMT_GRAY8
    {0x594E5955u, {14, 17}},         // UYNY CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x59555956u, {14, 1}},          // VYUY CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x59565955u, {14, 17}},         // UYVY CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x5A544456u, {14, 17}},         // VDTZ CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x61343662u, {14, 291}},        // b64a CODEC_ID_RAWVIDEO PIX_FMT_RGBA64BE
    {0x6134706Du, {86018, -1}},      // mp4a CODEC_ID_AAC
    {0x61356478u, {2, -1}},          // xd5a CODEC_ID_MPEG2VIDEO
    {0x61637664u, {86022, -1}},      // dvca CODEC_ID_DVAUDIO
    {0x61706A6Du, {8, -1}},          // mjpa CODEC_ID_MJPEG
    {0x61766468u, {2, -1}},          // hdva CODEC_ID_MPEG2VIDEO
    {0x61766476u, {86022, -1}},      // vdva CODEC_ID_DVAUDIO
    {0x61766478u, {2, -1}},          // xdva CODEC_ID_MPEG2VIDEO
    {0x617A7072u, {43, -1}},         // rpza CODEC_ID_RPZA
    {0x62356478u, {2, -1}},          // xd5b CODEC_ID_MPEG2VIDEO
    {0x62706A6Du, {9, -1}},          // mjpb CODEC_ID_MJPEGB
    {0x62766478u, {2, -1}},          // xdvb CODEC_ID_MPEG2VIDEO
    {0x62776173u, {73729, -1}},      // sawb CODEC_ID_AMR_WB
    {0x63356478u, {2, -1}},          // xd5c CODEC_ID_MPEG2VIDEO
    {0x63616C61u, {86032, -1}},      // alac CODEC_ID_ALAC
    {0x63617264u, {118, -1}},        // drac CODEC_ID_DIRAC
    {0x63626C69u, {86076, -1}},      // ilbc CODEC_ID_ILBC
    {0x63696C66u, {51, -1}},         // flic CODEC_ID_FLIC
    {0x63737464u, {86020, -1}},      // dtsc CODEC_ID_DTS
    {0x63766478u, {2, -1}},          // xdvc CODEC_ID_MPEG2VIDEO
    {0x64356478u, {2, -1}},          // xd5d CODEC_ID_MPEG2VIDEO
    {0x64686478u, {2, -1}},          // xdhd CODEC_ID_MPEG2VIDEO
    {0x64697663u, {44, -1}},         // cvid CODEC_ID_CINEPAK
    {0x64766478u, {2, -1}},          // xdvd CODEC_ID_MPEG2VIDEO
    {0x65356478u, {2, -1}},          // xd5e CODEC_ID_MPEG2VIDEO
    {0x65737464u, {86020, -1}},      // dtse CODEC_ID_DTS
    {0x65766478u, {2, -1}},          // xdve CODEC_ID_MPEG2VIDEO
    {0x66356478u, {2, -1}},          // xd5f CODEC_ID_MPEG2VIDEO
    {0x66666974u, {98, -1}},         // tiff CODEC_ID_TIFF
    {0x66766478u, {2, -1}},          // xdvf CODEC_ID_MPEG2VIDEO
    {0x67303152u, {147, -1}},        // R10g CODEC_ID_R10K
    {0x67337874u, {94213, -1}},      // tx3g CODEC_ID_MOV_TEXT
    {0x67363162u, {14, 31}},         // b16g CODEC_ID_RAWVIDEO PIX_FMT_GRAY16BE
    {0x67627862u, {14, 3}},          // bxbg CODEC_ID_RAWVIDEO PIX_FMT_BGR24
    {0x6765706Au, {8, -1}},          // jpeg CODEC_ID_MJPEG
    {0x6765706Du, {1, -1}},          // mpeg CODEC_ID_MPEG1VIDEO
    {0x676C6178u, {28, -1}},         // xalg CODEC_ID_H264
    {0x676C7661u, {28, -1}},         // avlg CODEC_ID_H264
    {0x67727862u, {14, 2}},          // bxrg CODEC_ID_RAWVIDEO PIX_FMT_RGB24
    {0x68347061u, {150, -1}},        // ap4h CODEC_ID_PRORES
    {0x68637061u, {150, -1}},        // apch CODEC_ID_PRORES
    {0x68645641u, {101, -1}},        // AVdh CODEC_ID_DNXHD
    {0x68737464u, {86020, -1}},      // dtsh CODEC_ID_DTS
    {0x69717673u, {23, -1}},         // svqi CODEC_ID_SVQ1
    {0x6B303152u, {147, -1}},        // R10k CODEC_ID_R10K
    {0x6C737464u, {86020, -1}},      // dtsl CODEC_ID_DTS
    {0x6D63706Cu, {65536, -1}},      // lpcm CODEC_ID_PCM_S16LE
    {0x6D736761u, {86034, -1}},      // agsm CODEC_ID_GSM
    {0x6E33786Du, {2, -1}},          // mx3n CODEC_ID_MPEG2VIDEO
    {0x6E34786Du, {2, -1}},          // mx4n CODEC_ID_MPEG2VIDEO
    {0x6E357664u, {25, -1}},         // dv5n CODEC_ID_DVVIDEO
    {0x6E35786Du, {2, -1}},          // mx5n CODEC_ID_MPEG2VIDEO
    {0x6E525641u, {8, 17}},          // AVRn CODEC_ID_MJPEG PIX_FMT_UYVY422
    {0x6E637061u, {150, -1}},        // apcn CODEC_ID_PRORES
    {0x6E645641u, {101, -1}},        // AVdn CODEC_ID_DNXHD
    {0x6E695641u, {28, -1}},         // AVin CODEC_ID_H264
    {0x6F637061u, {150, -1}},        // apco CODEC_ID_PRORES
    {0x70316961u, {28, -1}},         // ai1p CODEC_ID_H264
    {0x7033786Du, {2, -1}},          // mx3p CODEC_ID_MPEG2VIDEO
    {0x7034786Du, {2, -1}},          // mx4p CODEC_ID_MPEG2VIDEO
    {0x70356961u, {28, -1}},         // ai5p CODEC_ID_H264
    {0x70357664u, {25, -1}},         // dv5p CODEC_ID_DVVIDEO
    {0x7035786Du, {2, -1}},          // mx5p CODEC_ID_MPEG2VIDEO
    {0x70637173u, {86040, -1}},      // sqcp CODEC_ID_QCELP
    {0x70637664u, {25, -1}},         // dvcp CODEC_ID_DVVIDEO
    {0x70687664u, {25, -1}},         // dvhp CODEC_ID_DVVIDEO
    {0x706C6351u, {86040, -1}},      // Qclp CODEC_ID_QCELP
    {0x706D5641u, {2, -1}},          // AVmp CODEC_ID_MPEG2VIDEO
    {0x70707664u, {25, -1}},         // dvpp CODEC_ID_DVVIDEO
    {0x70725641u, {1096176208, -1}}, // AVrp CODEC_ID_AVRP
    {0x70755641u, {14, 17}},         // AVup CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x71316961u, {28, -1}},         // ai1q CODEC_ID_H264
    {0x71356961u, {28, -1}},         // ai5q CODEC_ID_H264
    {0x71687664u, {25, -1}},         // dvhq CODEC_ID_DVVIDEO
    {0x716C6351u, {86040, -1}},      // Qclq CODEC_ID_QCELP
    {0x72383462u, {14, 41}},         // b48r CODEC_ID_RAWVIDEO PIX_FMT_RGB48BE
    {0x726D6173u, {73728, -1}},      // samr CODEC_ID_AMR_NB
    {0x73637061u, {150, -1}},        // apcs CODEC_ID_PRORES
    {0x736F6D6Eu, {86050, -1}},      // nmos CODEC_ID_NELLYMOSER
    {0x736F7774u, {65537, -1}},      // twos CODEC_ID_PCM_S16BE
    {0x7375704Fu, {1330664787, -1}}, // Opus CODEC_ID_OPUS
    {0x73767579u, {14, 1}},          // yuvs CODEC_ID_RAWVIDEO PIX_FMT_YUYV422
    {0x74776F73u, {65540, -1}},      // sowt CODEC_ID_PCM_S8
    {0x74786574u, {94213, -1}},      // text CODEC_ID_MOV_TEXT
    {0x7631706Du, {1, -1}},          // mp1v CODEC_ID_MPEG1VIDEO
    {0x7632706Du, {2, -1}},          // mp2v CODEC_ID_MPEG2VIDEO
    {0x7634706Du, {13, -1}},         // mp4v CODEC_ID_MPEG4
    {0x76645641u, {25, -1}},         // AVdv CODEC_ID_DVVIDEO
    {0x76757963u, {14, 17}},         // cyuv CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x76797862u, {14, 17}},         // bxyv CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x77616C61u, {65543, -1}},      // alaw CODEC_ID_PCM_ALAW
    {0x77616C75u, {65542, -1}},      // ulaw CODEC_ID_PCM_MULAW
    {0x77726471u, {60, -1}},         // qdrw CODEC_ID_QDRAW
    {0x78315641u, {14, 17}},         // AV1x CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x78347061u, {150, -1}},        // ap4x CODEC_ID_PRORES
    {0x78657073u, {86052, -1}},      // spex CODEC_ID_SPEEX
    {0x78766961u, {28, -1}},         // aivx CODEC_ID_H264
    {0x79755632u, {14, 17}},         // 2Vuy CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0x79757632u, {14, 17}},         // 2vuy CODEC_ID_RAWVIDEO PIX_FMT_UYVY422
    {0xBA424710u, {14, 326}},        // [16]GB[186] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_BGGR16BE
    {0xBA474210u, {14, 330}},        // [16]BG[186] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_GBRG16BE
    {0xBA475210u, {14, 332}},        // [16]RG[186] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_GRBG16BE
    {0xBA524710u, {14, 328}},        // [16]GR[186] CODEC_ID_RAWVIDEO PIX_FMT_BAYER_RGGB16BE
};

static_assert(std::size(table) == 430);

constexpr bool ascending()
{
    for (std::size_t i = 1; i < std::size(table); ++i)
        if (!(table[i - 1].code < table[i].code))
            return false;
    return true;
}
static_assert(ascending(), "the table is ordered by code");

} // namespace

bool operator==(const Fourcc_entry& a, const Fourcc_entry& b)
{
    return a.codec_id == b.codec_id && a.pixel_format == b.pixel_format;
}

const Fourcc_table_row* code_block_fourcc_table_begin()
{
    return std::begin(table);
}
const Fourcc_table_row* code_block_fourcc_table_end()
{
    return std::end(table);
}
std::size_t code_block_fourcc_table_size()
{
    return std::size(table);
}

std::optional<Fourcc_entry> find_fourcc(std::uint32_t code)
{
    const auto found =
        std::lower_bound(std::begin(table), std::end(table), code,
                         [](const Fourcc_table_row& row, std::uint32_t c) { return row.code < c; });
    if (found == std::end(table) || found->code != code)
        return std::nullopt;
    return found->entry;
}

std::vector<std::uint32_t> fourccs_of(std::int32_t codec_id, std::int32_t pixel_format)
{
    std::vector<std::uint32_t> codes;
    for (const auto& row : table)
        if (row.entry.codec_id == codec_id && row.entry.pixel_format == pixel_format)
            codes.push_back(row.code);
    return codes;
}

std::string fourcc_to_text(std::uint32_t code)
{
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((code >> (8 * i)) & 0xFFu);
    return text;
}

std::uint32_t fourcc_from_chars(const char* chars)
{
    return cmp::fourcc_from_text(std::string(chars, 4));
}

} // namespace keldo::xtn::code
