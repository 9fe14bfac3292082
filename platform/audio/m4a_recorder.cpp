/*
 * Turns samples pushed by a capture source into AAC packets in an MPEG-4 file, through FFmpeg
 * functions looked up at run time. record() opens the encoder if prepare() has not, then starts
 * the source, whose deliveries pass through deliver() to the encoder. There they are cut into
 * frames, encoded and written at once. stop() ends the deliveries first, then flushes the encoder
 * and completes the file. The encoder and the delivery error are shared with the source's thread
 * under `lock_`; the other state belongs to the main thread.
 */
#include <vector>

#include "platform/audio/audio_recorder.h"
#include "platform/log/logger.h"
#include "platform/log/shared_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/macros.h>
}

namespace platform::audio {

namespace {

constexpr log::Logger kAudioLog{"app"};

}  // namespace

// The encoder's libraries, opened at the first recording: linked at build time they
// would bring dozens of codec, network and TLS libraries into every start of the app.
#define VELMOTERM_AV_FUNCTIONS(X)           \
  X(util, av_strerror)                      \
  X(util, av_log_set_level)                 \
  X(util, av_frame_alloc)                   \
  X(util, av_frame_free)                    \
  X(util, av_frame_unref)                   \
  X(util, av_frame_get_buffer)              \
  X(util, av_channel_layout_default)        \
  X(util, av_channel_layout_copy)           \
  X(codec, avcodec_find_encoder)            \
  X(codec, avcodec_alloc_context3)          \
  X(codec, avcodec_free_context)            \
  X(codec, avcodec_open2)                   \
  X(codec, avcodec_parameters_from_context) \
  X(codec, avcodec_send_frame)              \
  X(codec, avcodec_receive_packet)          \
  X(codec, av_packet_alloc)                 \
  X(codec, av_packet_free)                  \
  X(codec, av_packet_rescale_ts)            \
  X(format, avformat_alloc_output_context2) \
  X(format, avformat_new_stream)            \
  X(format, avformat_free_context)          \
  X(format, avformat_write_header)          \
  X(format, av_interleaved_write_frame)     \
  X(format, av_write_trailer)               \
  X(format, avio_open)                      \
  X(format, avio_closep)

// One pointer per entry of the list above, typed by decltype from the FFmpeg headers, so a new
// function needs only a new entry there. Check `error` before calling through them.
struct AvApi {
#define VELMOTERM_AV_POINTER(library, name) decltype(&::name) name = nullptr;
  VELMOTERM_AV_FUNCTIONS(VELMOTERM_AV_POINTER)
#undef VELMOTERM_AV_POINTER
  std::string error;  // why the encoder cannot be used, empty when it can
};

// The libraries of the headers this is built against, opened once; the reason is logged
// once when they cannot be.
const AvApi& avApi() {
  static const AvApi api = [] {
    AvApi a;
    // The major version of the headers is part of the library's name because the code reads and
    // writes FFmpeg's structs directly, and their layout may change between major versions.
    log::SharedLibrary util =
        log::SharedLibrary::open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
    log::SharedLibrary codec =
        log::SharedLibrary::open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
    log::SharedLibrary format =
        log::SharedLibrary::open("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
#define VELMOTERM_AV_BIND(library, name) library.bind(#name, a.name);
    VELMOTERM_AV_FUNCTIONS(VELMOTERM_AV_BIND)
#undef VELMOTERM_AV_BIND
    for (const log::SharedLibrary* l : {&util, &codec, &format})
      if (a.error.empty() && !l->ok()) a.error = "no AAC encoder library: " + l->error();
    if (!a.error.empty()) {
      kAudioLog.error("dictation recorder unavailable: {}", log::pub(a.error));
      return a;
    }
    // The encoder's statistics lines are no one's business; errors still show.
    a.av_log_set_level(AV_LOG_ERROR);
    return a;
  }();
  return api;
}
#undef VELMOTERM_AV_FUNCTIONS

namespace {

std::string avError(const AvApi& api, const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  api.av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

// One open file with its AAC encoder. Samples wait in `pending` until a whole frame is
// there; the last, shorter frame goes out at finish().
struct M4aRecorder::Encoder {
  const AvApi& api = avApi();
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<float> pending;
  int64_t nextPts = 0;
  bool headerWritten = false;

  ~Encoder() {
    // With an error set the pointers may be null, and open() has then returned before allocating
    // anything.
    if (!api.error.empty()) return;
    api.av_packet_free(&packet);
    api.av_frame_free(&frame);
    api.avcodec_free_context(&codec);
    // The context does not close its file when freed, so that comes first. After finish() `pb` is
    // already null and the close does nothing.
    if (format != nullptr) {
      api.avio_closep(&format->pb);
      api.avformat_free_context(format);
    }
  }

  std::string open(const std::string& path, const RecorderSettings& s) {
    if (!api.error.empty()) return api.error;
    if (s.formatId != 0x61616320 || s.channels != 1) return "only mono AAC is recorded";
    int rc = api.avformat_alloc_output_context2(&format, nullptr, "ipod", path.c_str());
    if (rc < 0 || format == nullptr) return avError(api, "no MPEG-4 muxer", rc);
    const AVCodec* aac = api.avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return "no AAC encoder";
    codec = api.avcodec_alloc_context3(aac);
    stream = api.avformat_new_stream(format, nullptr);
    frame = api.av_frame_alloc();
    packet = api.av_packet_alloc();
    if (codec == nullptr || stream == nullptr || frame == nullptr || packet == nullptr)
      return "out of memory";
    // Planar float keeps each channel in its own buffer; with one channel that is the layout in
    // which the samples arrive, so encode() can copy them unchanged.
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = static_cast<int>(s.sampleRate);
    api.av_channel_layout_default(&codec->ch_layout, 1);
    // The encoder quality asks for a generous rate for speech at 16 kHz.
    codec->bit_rate = s.encoderQuality >= 96 ? 48000 : 32000;
    codec->time_base = AVRational{1, codec->sample_rate};
    // MPEG-4 keeps the codec's configuration in the file's header rather than in the packets. The
    // flag must be set before avcodec_open2, which produces that configuration, and the parameters
    // are copied to the stream only afterwards.
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
      codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = api.avcodec_open2(codec, aac, nullptr)) < 0) return avError(api, "AAC encoder", rc);
    if ((rc = api.avcodec_parameters_from_context(stream->codecpar, codec)) < 0)
      return avError(api, "stream parameters", rc);
    stream->time_base = codec->time_base;
    if ((rc = api.avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      return avError(api, "could not open the recording file", rc);
    if ((rc = api.avformat_write_header(format, nullptr)) < 0)
      return avError(api, "MPEG-4 header", rc);
    headerWritten = true;
    return {};
  }

  std::string add(const float* samples, size_t count) {
    pending.insert(pending.end(), samples, samples + count);
    const auto frameSize = static_cast<size_t>(codec->frame_size);
    size_t used = 0;
    std::string failure;
    // With a frame size of 1024 and 1200 samples pending, one frame is encoded and 176 samples
    // stay for the next call. A frame that fails still counts as used, so it is dropped and not
    // tried again.
    while (failure.empty() && pending.size() - used >= frameSize) {
      failure = encode(pending.data() + used, frameSize);
      used += frameSize;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(used));
    return failure;
  }

  std::string encode(const float* samples, size_t count) {
    // The encoder may still hold the previous buffer, so each frame gets a new one. The unref also
    // resets the fields, which must be filled in again before av_frame_get_buffer can work out the
    // size.
    api.av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = codec->sample_rate;
    frame->nb_samples = static_cast<int>(count);
    api.av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    int rc = api.av_frame_get_buffer(frame, 0);
    if (rc < 0) return avError(api, "audio frame", rc);
    std::copy(samples, samples + count, reinterpret_cast<float*>(frame->data[0]));
    // Time is counted in samples, as the codec's time base is one sample: at 16000 Hz a pts of
    // 16384 is 1.024 s.
    frame->pts = nextPts;
    nextPts += static_cast<int64_t>(count);
    if ((rc = api.avcodec_send_frame(codec, frame)) < 0) return avError(api, "AAC encoding", rc);
    return drain();
  }

  std::string drain() {
    for (;;) {
      const int rc = api.avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants another frame first; EOF comes only once finish() has begun
      // the flush. Both are the normal end of this loop.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return avError(api, "AAC encoding", rc);
      // Writing the header may have changed the stream's time base, so the two need not be equal
      // here.
      api.av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // This takes over the packet's data and leaves the packet blank, ready for the next round.
      const int written = api.av_interleaved_write_frame(format, packet);
      if (written < 0) return avError(api, "writing the recording", written);
    }
  }

  std::string finish() {
    std::string failure;
    if (!pending.empty()) failure = encode(pending.data(), pending.size());
    pending.clear();
    if (failure.empty()) {
      // A null frame starts the flush, after which the encoder accepts no more samples; hence the
      // short last frame goes in before it.
      const int rc = api.avcodec_send_frame(codec, nullptr);
      failure = rc < 0 ? avError(api, "AAC encoding", rc) : drain();
    }
    // The trailer is written even after an encoding failure, since it holds the index without
    // which the packets already in the file cannot be played. The first failure is the one
    // returned.
    if (headerWritten) {
      const int rc = api.av_write_trailer(format);
      if (failure.empty() && rc < 0) failure = avError(api, "MPEG-4 trailer", rc);
      headerWritten = false;
    }
    api.avio_closep(&format->pb);
    return failure;
  }
};

M4aRecorder::M4aRecorder(std::unique_ptr<CaptureSource> source, std::string path,
                         RecorderSettings settings)
    : source_(std::move(source)), path_(std::move(path)), settings_(settings) {}

// The sink given to the source holds `this`, so deliveries must end before the members are
// destroyed.
M4aRecorder::~M4aRecorder() {
  stop();
}

void M4aRecorder::prepare() {
  if (encoder_) return;
  // Opened as a local, so a failed open() frees everything again and `encoder_` stays null, which
  // is how record() sees the failure.
  auto encoder = std::make_unique<Encoder>();
  lastError_ = encoder->open(path_, settings_);
  if (lastError_.empty()) {
    std::lock_guard guard(lock_);
    encoder_ = std::move(encoder);
  }
}

bool M4aRecorder::record() {
  if (recording_) return true;
  if (!encoder_) prepare();
  if (!encoder_) return false;
  // `lock_` must not be held here: a file source delivers during this very call, and deliver()
  // takes the lock.
  const std::optional<Error> failure =
      started_ ? source_->resume()
               : source_->start(settings_.sampleRate,
                                [this](const float* s, size_t n) { deliver(s, n); });
  if (failure) {
    lastError_ = *failure;
    return false;
  }
  started_ = true;
  recording_ = true;
  return true;
}

void M4aRecorder::pause() {
  if (!recording_) return;
  source_->pause();
  recording_ = false;
}

void M4aRecorder::stop() {
  // Also called without `lock_`: the source waits for a running callback, which may itself be
  // waiting for the lock in deliver().
  if (started_) source_->stop();
  started_ = false;
  recording_ = false;
  std::unique_ptr<Encoder> encoder;
  {
    std::lock_guard guard(lock_);
    encoder = std::move(encoder_);
    if (!deliveryError_.empty()) lastError_ = deliveryError_;
    deliveryError_.clear();
  }
  if (encoder) {
    const std::string failure = encoder->finish();
    if (!failure.empty()) lastError_ = failure;
  }
}

void M4aRecorder::deliver(const float* samples, size_t count) {
  std::lock_guard guard(lock_);
  if (!encoder_) return;
  const std::string failure = encoder_->add(samples, count);
  // Kept apart from `lastError_`, which the main thread reads without the lock; stop() carries it
  // over, and a failure of finish() then replaces it.
  if (!failure.empty()) deliveryError_ = failure;
}

}  // namespace platform::audio
