#include <vector>

#include "platform/audio/audio_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace platform::audio {

namespace {

std::string avError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

// One open file with its AAC encoder. Samples wait in `pending` until a whole frame is
// there; the last, shorter frame goes out at finish().
struct M4aRecorder::Encoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<float> pending;
  int64_t nextPts = 0;
  bool headerWritten = false;

  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  std::string open(const std::string& path, const RecorderSettings& s) {
    // The encoder's statistics lines are no one's business; errors still show.
    static const bool quiet = [] {
      av_log_set_level(AV_LOG_ERROR);
      return true;
    }();
    (void)quiet;
    if (s.formatId != 0x61616320 || s.channels != 1) return "only mono AAC is recorded";
    int rc = avformat_alloc_output_context2(&format, nullptr, "ipod", path.c_str());
    if (rc < 0 || format == nullptr) return avError("no MPEG-4 muxer", rc);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return "no AAC encoder";
    codec = avcodec_alloc_context3(aac);
    stream = avformat_new_stream(format, nullptr);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (codec == nullptr || stream == nullptr || frame == nullptr || packet == nullptr)
      return "out of memory";
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = static_cast<int>(s.sampleRate);
    av_channel_layout_default(&codec->ch_layout, 1);
    // The encoder quality asks for a generous rate for speech at 16 kHz.
    codec->bit_rate = s.encoderQuality >= 96 ? 48000 : 32000;
    codec->time_base = AVRational{1, codec->sample_rate};
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
      codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(codec, aac, nullptr)) < 0) return avError("AAC encoder", rc);
    if ((rc = avcodec_parameters_from_context(stream->codecpar, codec)) < 0)
      return avError("stream parameters", rc);
    stream->time_base = codec->time_base;
    if ((rc = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      return avError("could not open the recording file", rc);
    if ((rc = avformat_write_header(format, nullptr)) < 0) return avError("MPEG-4 header", rc);
    headerWritten = true;
    return {};
  }

  std::string add(const float* samples, size_t count) {
    pending.insert(pending.end(), samples, samples + count);
    const auto frameSize = static_cast<size_t>(codec->frame_size);
    size_t used = 0;
    std::string failure;
    while (failure.empty() && pending.size() - used >= frameSize) {
      failure = encode(pending.data() + used, frameSize);
      used += frameSize;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(used));
    return failure;
  }

  std::string encode(const float* samples, size_t count) {
    av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = codec->sample_rate;
    frame->nb_samples = static_cast<int>(count);
    av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    int rc = av_frame_get_buffer(frame, 0);
    if (rc < 0) return avError("audio frame", rc);
    std::copy(samples, samples + count, reinterpret_cast<float*>(frame->data[0]));
    frame->pts = nextPts;
    nextPts += static_cast<int64_t>(count);
    if ((rc = avcodec_send_frame(codec, frame)) < 0) return avError("AAC encoding", rc);
    return drain();
  }

  std::string drain() {
    for (;;) {
      const int rc = avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return avError("AAC encoding", rc);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      if (written < 0) return avError("writing the recording", written);
    }
  }

  std::string finish() {
    std::string failure;
    if (!pending.empty()) failure = encode(pending.data(), pending.size());
    pending.clear();
    if (failure.empty()) {
      const int rc = avcodec_send_frame(codec, nullptr);
      failure = rc < 0 ? avError("AAC encoding", rc) : drain();
    }
    if (headerWritten) {
      const int rc = av_write_trailer(format);
      if (failure.empty() && rc < 0) failure = avError("MPEG-4 trailer", rc);
      headerWritten = false;
    }
    avio_closep(&format->pb);
    return failure;
  }
};

M4aRecorder::M4aRecorder(std::unique_ptr<CaptureSource> source, std::string path,
                         RecorderSettings settings)
    : source_(std::move(source)), path_(std::move(path)), settings_(settings) {}

M4aRecorder::~M4aRecorder() {
  stop();
}

void M4aRecorder::prepare() {
  if (encoder_) return;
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
  if (!failure.empty()) deliveryError_ = failure;
}

}  // namespace platform::audio
