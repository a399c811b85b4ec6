/*
 * Builds a table of ffmpeg function pointers at run time with dlopen and dlsym. The first call of
 * FFmpeg() runs Load(), which opens the three libraries, looks up the functions and leaves null
 * whatever it cannot find. Complete() then decides between the whole table and nullptr, so a
 * caller needs one null check and none per function.
 */
#include "streams/FFmpegLibrary.h"

#include <dlfcn.h>

#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace tolmira {

namespace {

// The field's type fixes the type of the cast, and nothing checks name against it, so the string
// and the field must be kept in step by hand. A library that did not open leaves the field null.
template <class TFunction>
void Resolve(void* library, const char* name, TFunction& function) {
  if (library) function = reinterpret_cast<TFunction>(dlsym(library, name));
}

// The libraries of the major version whose headers the program was built with.
void* Open(const char* name, int major) {
  // Major 59 of libavcodec gives "libavcodec.so.59". Struct layouts can change between majors, so
  // another major must not be loaded in its place.
  return dlopen((std::string(name) + ".so." + std::to_string(major)).c_str(),
                RTLD_LAZY | RTLD_LOCAL);
}

TFFmpegApi Load() {
  TFFmpegApi found;
  void* util = Open("libavutil", LIBAVUTIL_VERSION_MAJOR);
  void* codec = Open("libavcodec", LIBAVCODEC_VERSION_MAJOR);
  void* format = Open("libavformat", LIBAVFORMAT_VERSION_MAJOR);
  Resolve(format, "avformat_alloc_context", found.FormatAllocContext);
  Resolve(format, "avformat_open_input", found.FormatOpenInput);
  Resolve(format, "avformat_close_input", found.FormatCloseInput);
  Resolve(format, "av_find_input_format", found.FindInputFormat);
  Resolve(format, "av_read_frame", found.ReadFrame);
  Resolve(format, "avio_alloc_context", found.IoAllocContext);
  Resolve(format, "avio_context_free", found.IoContextFree);
  Resolve(codec, "avcodec_find_decoder", found.FindDecoder);
  Resolve(codec, "avcodec_alloc_context3", found.CodecAllocContext);
  Resolve(codec, "avcodec_free_context", found.CodecFreeContext);
  Resolve(codec, "avcodec_parameters_to_context", found.ParametersToContext);
  Resolve(codec, "avcodec_open2", found.CodecOpen);
  Resolve(codec, "avcodec_send_packet", found.SendPacket);
  Resolve(codec, "avcodec_receive_frame", found.ReceiveFrame);
  Resolve(codec, "av_packet_alloc", found.PacketAlloc);
  Resolve(codec, "av_packet_free", found.PacketFree);
  Resolve(codec, "av_packet_unref", found.PacketUnref);
  Resolve(util, "av_frame_alloc", found.FrameAlloc);
  Resolve(util, "av_frame_free", found.FrameFree);
  Resolve(util, "av_malloc", found.Malloc);
  Resolve(util, "av_free", found.Free);
  Resolve(util, "av_freep", found.FreeP);
  Resolve(util, "av_dict_set", found.DictSet);
  Resolve(util, "av_dict_free", found.DictFree);
  Resolve(util, "av_log_set_level", found.LogSetLevel);
  Resolve(util, "av_rescale_q", found.RescaleQ);
  // In a partly filled table LogSetLevel may itself be null, so the call waits for Complete().
  if (found.Complete()) found.LogSetLevel(AV_LOG_QUIET);
  return found;
}

}  // namespace

// A pointer added to the struct needs a line in Load() and a term here, or a null one would go
// unnoticed until it is called.
bool TFFmpegApi::Complete() const {
  return FormatAllocContext && FormatOpenInput && FormatCloseInput && FindInputFormat &&
         ReadFrame && IoAllocContext && IoContextFree && FindDecoder && CodecAllocContext &&
         CodecFreeContext && ParametersToContext && CodecOpen && SendPacket && ReceiveFrame &&
         PacketAlloc && PacketFree && PacketUnref && FrameAlloc && FrameFree && Malloc && Free &&
         FreeP && DictSet && DictFree && LogSetLevel && RescaleQ;
}

const TFFmpegApi* FFmpeg() {
  // The static is initialised once, even when threads arrive together. A failed load is kept too:
  // later calls return nullptr without trying again.
  static const TFFmpegApi api = Load();
  return api.Complete() ? &api : nullptr;
}

}  // namespace tolmira
