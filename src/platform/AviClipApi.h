// Inside the clip reader: its FFmpeg calls go to the entry points of the libraries loaded at
// run time (AviClipLibs.h). Included after the FFmpeg headers.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

// The functions the clip reader calls, by library.
#define QZ_AVUTIL_FUNCTIONS(X) \
    X(av_dict_free) X(av_dict_set) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_log_set_level) \
    X(av_pix_fmt_desc_get)
#define QZ_AVCODEC_FUNCTIONS(X) \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_get_side_data) X(av_packet_new_side_data) X(av_packet_unref) \
    X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_flush_buffers) X(avcodec_free_context) \
    X(avcodec_open2) X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)
#define QZ_AVFORMAT_FUNCTIONS(X) \
    X(av_find_input_format) X(av_read_frame) X(av_seek_frame) X(avformat_close_input) X(avformat_open_input)
#define QZ_SWSCALE_FUNCTIONS(X) \
    X(sws_freeContext) X(sws_getCachedContext) X(sws_getCoefficients) X(sws_getColorspaceDetails) \
    X(sws_scale) X(sws_setColorspaceDetails)

namespace platform::clipapi {

struct Api {
#define QZ_ENTRY(name) decltype(&::name) name = nullptr;
    QZ_AVUTIL_FUNCTIONS(QZ_ENTRY)
    QZ_AVCODEC_FUNCTIONS(QZ_ENTRY)
    QZ_AVFORMAT_FUNCTIONS(QZ_ENTRY)
    QZ_SWSCALE_FUNCTIONS(QZ_ENTRY)
#undef QZ_ENTRY
};

// The entry points, once the libraries are loaded (waits for them). When they cannot be
// loaded, opening a clip fails and the calls made before an open do nothing.
const Api& api();

}  // namespace platform::clipapi

#ifndef QZ_CLIP_API_LOADER   // the loader itself names the entries
#define QZ_CALL_VIA_API(name) ::platform::clipapi::api().name
#define av_dict_free QZ_CALL_VIA_API(av_dict_free)
#define av_dict_set QZ_CALL_VIA_API(av_dict_set)
#define av_frame_alloc QZ_CALL_VIA_API(av_frame_alloc)
#define av_frame_free QZ_CALL_VIA_API(av_frame_free)
#define av_frame_unref QZ_CALL_VIA_API(av_frame_unref)
#define av_log_set_level QZ_CALL_VIA_API(av_log_set_level)
#define av_pix_fmt_desc_get QZ_CALL_VIA_API(av_pix_fmt_desc_get)
#define av_packet_alloc QZ_CALL_VIA_API(av_packet_alloc)
#define av_packet_free QZ_CALL_VIA_API(av_packet_free)
#define av_packet_get_side_data QZ_CALL_VIA_API(av_packet_get_side_data)
#define av_packet_new_side_data QZ_CALL_VIA_API(av_packet_new_side_data)
#define av_packet_unref QZ_CALL_VIA_API(av_packet_unref)
#define avcodec_alloc_context3 QZ_CALL_VIA_API(avcodec_alloc_context3)
#define avcodec_find_decoder QZ_CALL_VIA_API(avcodec_find_decoder)
#define avcodec_flush_buffers QZ_CALL_VIA_API(avcodec_flush_buffers)
#define avcodec_free_context QZ_CALL_VIA_API(avcodec_free_context)
#define avcodec_open2 QZ_CALL_VIA_API(avcodec_open2)
#define avcodec_parameters_to_context QZ_CALL_VIA_API(avcodec_parameters_to_context)
#define avcodec_receive_frame QZ_CALL_VIA_API(avcodec_receive_frame)
#define avcodec_send_packet QZ_CALL_VIA_API(avcodec_send_packet)
#define av_find_input_format QZ_CALL_VIA_API(av_find_input_format)
#define av_read_frame QZ_CALL_VIA_API(av_read_frame)
#define av_seek_frame QZ_CALL_VIA_API(av_seek_frame)
#define avformat_close_input QZ_CALL_VIA_API(avformat_close_input)
#define avformat_open_input QZ_CALL_VIA_API(avformat_open_input)
#define sws_freeContext QZ_CALL_VIA_API(sws_freeContext)
#define sws_getCachedContext QZ_CALL_VIA_API(sws_getCachedContext)
#define sws_getCoefficients QZ_CALL_VIA_API(sws_getCoefficients)
#define sws_getColorspaceDetails QZ_CALL_VIA_API(sws_getColorspaceDetails)
#define sws_scale QZ_CALL_VIA_API(sws_scale)
#define sws_setColorspaceDetails QZ_CALL_VIA_API(sws_setColorspaceDetails)
#endif
