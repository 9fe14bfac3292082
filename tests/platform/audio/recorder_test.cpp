// A sentence spoken by espeak-ng into a WAV file, recorded through the real recorder, and
// the file read back by libavformat: AAC, 16 kHz, mono, as long as the speech.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/audio/audio_recorder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::audio {
namespace {

// The defaults describe no audio at all, so a field left unset cannot pass for a match in the
// checks.
struct Probe {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int sampleRate = 0;
  int channels = 0;
  double seconds = 0;
};

// Returns nothing when libavformat cannot open the file or read its stream info, or when the file
// holds other than one stream. A failed open frees the context itself, so only the later paths
// close it. The duration counts in units of AV_TIME_BASE, a million per second: 2,500,000 gives
// 2.5 seconds.
std::optional<Probe> probe(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<Probe> out;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
    const AVCodecParameters* p = format->streams[0]->codecpar;
    out = Probe{p->codec_id, p->sample_rate, p->ch_layout.nb_channels,
                static_cast<double>(format->duration) / AV_TIME_BASE};
  }
  avformat_close_input(&format);
  return out;
}

class Recorder : public ::testing::Test {
 protected:
  Recorder() { std::filesystem::create_directories(dir_); }
  ~Recorder() override { std::filesystem::remove_all(dir_); }

  // The WAV's length in seconds; espeak-ng speaks at 22050 Hz.
  double speak(const std::string& text) {
    // The shell sees the text between single quotes, so it must not contain one.
    const std::string command = "espeak-ng -w '" + wav_ + "' '" + text + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "espeak-ng (scripts/setup installs it)";
    const auto bytes = std::filesystem::file_size(wav_);
    // A plain WAV header takes 44 bytes and each mono sample two, which makes 44,100 bytes a
    // second: a file of 88,244 bytes lasts 2.0 seconds.
    return static_cast<double>(bytes - 44) / (22050.0 * 2);
  }

  const std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("velmoterm-recorder-" + std::to_string(getpid()));
  // Both paths are built from dir_, which must stay declared above them because members are
  // initialised in that order.
  const std::string wav_ = (dir_ / "speech.wav").string();
  const std::string m4a_ = (dir_ / "dictation.m4a").string();
};

TEST_F(Recorder, ASpokenWavBecomesSixteenKilohertzMonoAacInMpeg4) {
  const double spoken = speak("git status, then list the files");
  ASSERT_GT(spoken, 0.5);
  // The output exists beforehand with a mode of its own, so the last check can tell whether
  // recording into it changes that mode.
  std::ofstream(m4a_).close();
  ASSERT_EQ(::chmod(m4a_.c_str(), 0600), 0);
  M4aRecorder recorder(makeWavFileSource(wav_), m4a_, RecorderSettings{});
  recorder.prepare();
  ASSERT_EQ(recorder.lastError(), "");
  ASSERT_TRUE(recorder.record());
  EXPECT_TRUE(recorder.isRecording());
  recorder.pause();
  EXPECT_FALSE(recorder.isRecording());
  ASSERT_TRUE(recorder.record()) << "a paused recording resumes";
  // Nothing waits between resuming and stopping, yet the length check below expects the whole
  // speech in the file.
  recorder.stop();
  EXPECT_EQ(recorder.lastError(), "");

  const std::optional<Probe> p = probe(m4a_);
  ASSERT_TRUE(p) << "libavformat reads the file";
  EXPECT_EQ(p->codec, AV_CODEC_ID_AAC);
  EXPECT_EQ(p->sampleRate, 16000);
  EXPECT_EQ(p->channels, 1);
  EXPECT_NEAR(p->seconds, spoken, 0.15);
  struct stat st {};
  ASSERT_EQ(::stat(m4a_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file's mode is kept";
}

TEST_F(Recorder, AFileThatCannotBeOpenedFailsThePreparation) {
  // Only dir_ itself exists, not the folder below it, so the output has no place to be created.
  M4aRecorder recorder(makeWavFileSource(wav_), (dir_ / "missing" / "x.m4a").string(),
                       RecorderSettings{});
  recorder.prepare();
  EXPECT_NE(recorder.lastError(), "");
  EXPECT_FALSE(recorder.record());
}

TEST_F(Recorder, AMissingWavFailsTheStart) {
  M4aRecorder recorder(makeWavFileSource((dir_ / "none.wav").string()), m4a_, RecorderSettings{});
  recorder.prepare();
  EXPECT_FALSE(recorder.record());
  EXPECT_NE(recorder.lastError(), "");
}

}  // namespace
}  // namespace platform::audio
