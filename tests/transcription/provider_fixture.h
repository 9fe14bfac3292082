// What the providers' tests share: a fake HTTPS server, a session that trusts its test
// authority, requests, and a reader of the multipart bodies the server received.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_https_server.h"
#include "transcription/http_session.h"
#include "transcription/transcription_kit.h"

namespace velmoterm::transcription::testing {

inline std::shared_ptr<const HttpSession> trustingSession() {
  return std::make_shared<const HttpSession>(HttpSessionOptions{testCertificates().caFile});
}

// The default payload passes its length, 8, because a string built from the bare literal would end
// at the NUL and hold only the 5 bytes of AUDIO. The NUL and the CR LF make the value change if
// either side handles the audio as text or lines.
inline TranscriptionRequest makeRequest(std::vector<std::string> hints = {},
                                        std::vector<std::string> vocabulary = {},
                                        std::optional<std::string> instructions = std::nullopt,
                                        std::string data = std::string("AUDIO\0\r\n", 8)) {
  // The result of make is dereferenced unchecked, so data must not be empty; the other three audio
  // fields are fixed and non-empty.
  return TranscriptionRequest(
      *TranscriptionAudio::make(std::move(data), "dictation.m4a", "audio/m4a", "m4a"),
      std::move(hints), std::move(vocabulary), std::move(instructions));
}

// One part as received. A text part leaves fileName and contentType unset, while a file part has
// both.
struct FormPart {
  std::string name;
  std::optional<std::string> fileName;
  std::optional<std::string> contentType;
  std::string value;
  bool operator==(const FormPart&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const FormPart& p) {
  return os << "{" << p.name << ", " << p.fileName.value_or("-") << ", "
            << p.contentType.value_or("-") << ", " << ::testing::PrintToString(p.value) << "}";
}

// The parts of a multipart/form-data request, read by the boundary its Content-Type names.
// A body that is not well formed fails the test.
inline std::vector<FormPart> readForm(const RecordedRequest& request) {
  std::vector<FormPart> parts;
  const std::string type = request.header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_EQ(type.rfind(prefix, 0), 0u) << type;
  const std::string boundary = type.substr(prefix.size());
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string closing = "--" + boundary + "--\r\n";
  const std::string& body = request.body;
  // The sizes are unsigned, so without this check the subtractions below would wrap on a short
  // body.
  if (body.size() < closing.size()) {
    ADD_FAILURE() << "no closing delimiter in " << ::testing::PrintToString(body);
    return parts;
  }
  EXPECT_EQ(body.substr(body.size() - closing.size()), closing);
  size_t at = 0;
  const size_t end = body.size() - closing.size();
  while (at < end) {
    const size_t head_end = body.find("\r\n\r\n", at);
    // The CR LF before a delimiter belongs to the delimiter, not to the value, so a payload that
    // itself ends in CR LF keeps those two bytes.
    const size_t next = body.find("\r\n--" + boundary, head_end);
    if (body.compare(at, delimiter.size(), delimiter) != 0 || head_end == std::string::npos ||
        next == std::string::npos) {
      ADD_FAILURE() << "no part at " << at << " of " << ::testing::PrintToString(body);
      return parts;
    }
    at += delimiter.size();
    const std::string head = body.substr(at, head_end - at);
    at = head_end + 4;
    FormPart part;
    part.value = body.substr(at, next - at);
    // Skips only that CR LF, leaving at on the dashes of the next delimiter. After the last part
    // this is the closing one, so at equals end and the loop stops.
    at = next + 2;
    const std::string disposition = "Content-Disposition: form-data; name=\"";
    EXPECT_EQ(head.rfind(disposition, 0), 0u) << head;
    const size_t name_end = head.find('"', disposition.size());
    part.name = head.substr(disposition.size(), name_end - disposition.size());
    // The marker begins with the quote that closes the name, so it is compared at name_end itself.
    const std::string file_marker = "\"; filename=\"";
    if (head.compare(name_end, file_marker.size(), file_marker) == 0) {
      const size_t file_start = name_end + file_marker.size();
      const size_t file_end = head.find('"', file_start);
      part.fileName = head.substr(file_start, file_end - file_start);
      const std::string type_marker = "\r\nContent-Type: ";
      // Content-Type must follow the file name's closing quote directly and be the last header,
      // since the rest of the head is taken as its value.
      EXPECT_EQ(head.compare(file_end + 1, type_marker.size(), type_marker), 0) << head;
      part.contentType = head.substr(file_end + 1 + type_marker.size());
    } else {
      EXPECT_EQ(name_end + 1, head.size()) << "a text part has no other header: " << head;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace velmoterm::transcription::testing
