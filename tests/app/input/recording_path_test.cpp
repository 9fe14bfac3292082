// The whole recording road on this machine's real pieces: the production boundary on a
// recording session, the AAC recorder fed by an espeak-ng WAV, the router's private file,
// and the audio the transcriber is handed, read back by libavformat.
#include <unistd.h>

#include <cstdlib>

#include "input/system_audio_session_boundary.h"
#include "input_fixture.h"
#include "platform/audio/audio_recorder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace velmoterm::input::testing {
namespace {

// Recorders that "hear" one WAV file.
class WavRecorderFactory final : public AudioRecorderFactory {
 public:
  explicit WavRecorderFactory(std::string wav) : wav_(std::move(wav)) {}
  runtime::Result<std::shared_ptr<AudioRecorder>, SessionError> makeRecorder(
      const std::string& path, const RecorderSettings& settings) override {
    // The recorder is built and prepared before it is handed out. Its errors are read from
    // lastError, so a recorder that failed to prepare becomes a failure result and never reaches
    // the router.
    auto recorder = std::make_shared<platform::audio::M4aRecorder>(
        platform::audio::makeWavFileSource(wav_), path, settings);
    recorder->prepare();
    if (!recorder->lastError().empty())
      return runtime::Result<std::shared_ptr<AudioRecorder>, SessionError>::failure(
          recorder->lastError());
    return std::shared_ptr<AudioRecorder>(recorder);
  }

 private:
  std::string wav_;
};

// Codec, rate and channels of an in-memory MPEG-4 file, through a temporary copy.
std::string describe(const Bytes& data, const std::string& scratch) {
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before libavformat opens it by path.
  std::ofstream(scratch, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  AVFormatContext* format = nullptr;
  // On failure libavformat leaves the context null, so there is nothing to close on this path.
  if (avformat_open_input(&format, scratch.c_str(), nullptr, nullptr) < 0) return "unreadable";
  std::string out = "no stream";
  // The codec parameters are read only after the stream probe succeeds, and only when the file has
  // exactly one stream.
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
    const AVCodecParameters* p = format->streams[0]->codecpar;
    out = std::string(avcodec_get_name(p->codec_id)) + " " + std::to_string(p->sample_rate) + " " +
          std::to_string(p->ch_layout.nb_channels);
  }
  avformat_close_input(&format);
  return out;
}

TEST_F(RouterFixture, ADictationRecordsSpeechAsAacThroughTheRealRecorder) {
  const std::string wav = temporaryDirectory + "/speech.wav";
  // The single quotes keep a path with spaces whole in the shell. The command must succeed, since
  // the WAV is the only sound the recorder gets.
  ASSERT_EQ(std::system(("espeak-ng -w '" + wav + "' 'make test'").c_str()), 0)
      << "espeak-ng (scripts/setup installs it)";
  platform::audio::RecordingAudioSession session;
  session.inputs = {{{std::string(platform::audio::kPortBuiltInMic), "Microphone"}}};
  // The boundary's tasks are collected here and run by hand, so the test decides when the session
  // work happens. The lambda holds a reference to this vector, which is therefore declared before
  // the boundary and outlives it.
  std::vector<std::function<void()>> sessionWork;
  SystemDictationAudioSessionBoundary boundary(
      session, [&](std::function<void()> task) { sessionWork.push_back(std::move(task)); });
  WavRecorderFactory wavRecorders(wav);
  DictationServices real = services();
  // Only the session boundary and the recorders differ from the fixture's services. The
  // transcriber is still the fixture's, which lets the test inspect the request.
  TerminalInputRouter dictating(pasteboard,
                                DictationServices{.audioSession = boundary,
                                                  .recorders = wavRecorders,
                                                  .transcriber = transcriber,
                                                  .mainQueue = queue,
                                                  .runInBackground = real.runInBackground,
                                                  .temporaryDirectory = temporaryDirectory});
  ::setenv("OPENAI_API_KEY", "k", 1);
  dictating.handleKeyAction(Kind::dictation, state);
  settle();
  // The first dictation key has queued one piece of session work. Recording is checked only after
  // that work has run and its follow-ups have settled.
  ASSERT_EQ(sessionWork.size(), 1u);
  sessionWork[0]();
  settle();
  ASSERT_TRUE(dictating.isDictationRecording());
  // The same key now ends the recording, and settling lets the finished audio reach the
  // transcriber.
  dictating.handleKeyAction(Kind::dictation, state);
  settle();
  ::unsetenv("OPENAI_API_KEY");
  ASSERT_EQ(transcriber.requests.size(), 1u);
  // Checks the encoded data itself and not the requested settings: AAC at 16,000 Hz with one
  // channel.
  EXPECT_EQ(describe(transcriber.requests[0].audio, temporaryDirectory + "/copy.m4a"),
            "aac 16000 1");
  // Looks at the first call alone, so the category must be set before anything else is done to the
  // session.
  EXPECT_EQ(session.calls.front(), "setCategory playAndRecord spokenAudio 8");
}

}  // namespace
}  // namespace velmoterm::input::testing
