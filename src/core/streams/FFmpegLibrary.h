#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace tolmira {

// The ffmpeg functions the decoder calls. They are looked up when the first
// file is decoded rather than linked: libavcodec and libavformat bring a
// hundred libraries of their own, which would cost every start of the
// program time and memory, and most runs decode no such file.
struct TFFmpegApi {
  decltype(&avformat_alloc_context) FormatAllocContext = nullptr;
  decltype(&avformat_open_input) FormatOpenInput = nullptr;
  decltype(&avformat_close_input) FormatCloseInput = nullptr;
  decltype(&av_find_input_format) FindInputFormat = nullptr;
  decltype(&av_read_frame) ReadFrame = nullptr;
  decltype(&avio_alloc_context) IoAllocContext = nullptr;
  decltype(&avio_context_free) IoContextFree = nullptr;
  decltype(&avcodec_find_decoder) FindDecoder = nullptr;
  decltype(&avcodec_alloc_context3) CodecAllocContext = nullptr;
  decltype(&avcodec_free_context) CodecFreeContext = nullptr;
  decltype(&avcodec_parameters_to_context) ParametersToContext = nullptr;
  decltype(&avcodec_open2) CodecOpen = nullptr;
  decltype(&avcodec_send_packet) SendPacket = nullptr;
  decltype(&avcodec_receive_frame) ReceiveFrame = nullptr;
  decltype(&av_packet_alloc) PacketAlloc = nullptr;
  decltype(&av_packet_free) PacketFree = nullptr;
  decltype(&av_packet_unref) PacketUnref = nullptr;
  decltype(&av_frame_alloc) FrameAlloc = nullptr;
  decltype(&av_frame_free) FrameFree = nullptr;
  decltype(&av_malloc) Malloc = nullptr;
  decltype(&av_free) Free = nullptr;
  decltype(&av_freep) FreeP = nullptr;
  decltype(&av_dict_set) DictSet = nullptr;
  decltype(&av_dict_free) DictFree = nullptr;
  decltype(&av_log_set_level) LogSetLevel = nullptr;
  decltype(&av_rescale_q) RescaleQ = nullptr;

  // Every function was found; otherwise no file is decoded through ffmpeg.
  bool Complete() const;
};

// Looked up once, the libraries' console messages silenced (the program
// reports damage itself); nullptr when the libraries cannot be loaded.
const TFFmpegApi* FFmpeg();

}  // namespace tolmira
