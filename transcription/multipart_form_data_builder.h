// Writes a multipart/form-data body (RFC 7578) into one in-memory buffer, parts in the
// order they are added, with the caller's boundary:
//
//   MultipartFormDataBuilder form(boundary);
//   form.addFile("file", "dictation.m4a", "audio/m4a", audio);
//   form.addField("model", model);
//   form.finalize();
//   request.body = form.build();   // Content-Type: multipart/form-data; boundary=<boundary>
//
// Names, file names and MIME types go into the part headers unquoted and unescaped, so one
// holding CR, LF or a double quote is refused (invalidRequest) and nothing is appended:
// it could end its header line or its quoted string and forge others. Values and file
// data are written unchanged, line breaks included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "transcription/errors.h"
#include "transcription/result.h"

namespace velmoterm::transcription {

class MultipartFormDataBuilder {
 public:
  explicit MultipartFormDataBuilder(std::string boundary) : boundary_(std::move(boundary)) {}

  // One text part.
  Status<TranscriptionKitError> addField(std::string_view name, std::string_view value);
  // One file part.
  Status<TranscriptionKitError> addFile(std::string_view name, std::string_view fileName,
                                        std::string_view mimeType, std::string_view data);
  // One text part per value, all named `name`, in list order; nothing for an empty list.
  Status<TranscriptionKitError> addArrayField(std::string_view name,
                                              const std::vector<std::string>& values);
  // Appends the closing delimiter; call it once, after the last part (each call appends
  // another).
  void finalize();
  // The body so far; the builder is unchanged (not finalized by this).
  std::string build() const { return body_; }

 private:
  void append(std::string_view text) { body_.append(text); }
  void appendDelimiter();
  std::string boundary_;
  std::string body_;
};

}  // namespace velmoterm::transcription
