// The recorded output the benchmarks replay (tools/replay/record-corpus.sh records it):
// - the mixed corpus: real output of many programs at 120x40, one file;
// - the sessions: full-screen programs recorded one by one, a folder of NAME-COLSxROWS.raw
//   files, each replayed at its own size and repeated up to at least 1 MB;
// - the generated sessions: colour-heavy screens from generators, in the same layout.
// NUVIX_RECORDED_CORPUS, NUVIX_RECORDED_SESSIONS and NUVIX_GENERATED_SESSIONS in the
// environment point at other recordings; by default they are those the build unpacked or
// generated (the target nuvix_bench_recordings gives their paths).
//
//   std::string mix = recordedCorpus();
//   for (Recording& r : recordedSessions()) replay(r.bytes, r.cols, r.rows);
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix::bench {

inline constexpr uint16_t kRecordedCols = 120;
inline constexpr uint16_t kRecordedRows = 40;
inline constexpr size_t kSessionBytes = size_t{1} << 20;

struct Recording {
  std::string name;
  std::string bytes;
  uint16_t cols = kRecordedCols;
  uint16_t rows = kRecordedRows;
  bool session = false;  // one of the sessions (not the mix)
};

// The whole file, or nothing when it cannot be read.
inline std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
  return bytes;
}

inline const char* recordedCorpusPath() {
  const char* env = std::getenv("NUVIX_RECORDED_CORPUS");
  return env != nullptr ? env : NUVIX_RECORDED_CORPUS;
}

inline const char* recordedSessionsDir() {
  const char* env = std::getenv("NUVIX_RECORDED_SESSIONS");
  return env != nullptr ? env : NUVIX_RECORDED_SESSIONS;
}

// The mixed corpus; empty when it cannot be read.
inline std::string recordedCorpus() {
  return readFile(recordedCorpusPath());
}

// The generated sessions (tools/replay/record-generated.sh); the folder is missing when
// the build had no python3.
inline const char* generatedSessionsDir() {
  const char* env = std::getenv("NUVIX_GENERATED_SESSIONS");
  return env != nullptr ? env : NUVIX_GENERATED_SESSIONS;
}

// Every NAME-COLSxROWS.raw of a folder, in name order, repeated up to kSessionBytes. A
// file with another name is skipped with a line on standard error.
inline std::vector<Recording> recordedSessions(const std::string& dir = recordedSessionsDir()) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".raw") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<Recording> out;
  for (const auto& f : files) {
    const std::string name = f.stem().string();
    unsigned cols = 0, rows = 0;
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos ||
        std::sscanf(name.c_str() + dash + 1, "%ux%u", &cols, &rows) != 2 || cols == 0 ||
        rows == 0 || cols > 1000 || rows > 1000) {
      std::fprintf(stderr, "recordings: %s is not NAME-COLSxROWS.raw, skipped\n", f.c_str());
      continue;
    }
    const std::string once = readFile(f.c_str());
    if (once.empty()) continue;
    std::string bytes;
    while (bytes.size() < kSessionBytes)
      bytes += once;
    out.push_back(
        {name, std::move(bytes), static_cast<uint16_t>(cols), static_cast<uint16_t>(rows), true});
  }
  return out;
}

// Cuts `bytes` into chunks of 4-64 KiB from a fixed pseudo-random sequence, as pty reads
// hand them over.
inline std::vector<std::string_view> chunked(const std::string& bytes) {
  std::vector<std::string_view> out;
  uint32_t seed = 0x2545F491u;
  for (size_t at = 0; at < bytes.size();) {
    seed = seed * 1664525u + 1013904223u;
    const size_t len = 4096 + (seed >> 8) % (60 * 1024 + 1);
    const size_t n = std::min(len, bytes.size() - at);
    out.emplace_back(bytes.data() + at, n);
    at += n;
  }
  return out;
}

}  // namespace nuvix::bench
