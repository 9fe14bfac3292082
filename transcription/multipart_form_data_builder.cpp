/*
 * Builds the body by appending to one string: a delimiter line, the part's header lines, a blank
 * line, the content and a closing CRLF. That last CRLF puts the next delimiter, or the one from
 * finalize(), at the start of a line. Checks run before the first append, so a refused part leaves
 * the body as it was.
 */
#include "transcription/multipart_form_data_builder.h"

namespace velmoterm::transcription {

namespace {

constexpr std::string_view kCrlf = "\r\n";

bool safeInHeader(std::string_view text) {
  return text.find_first_of("\r\n\"") == std::string_view::npos;
}

Status<TranscriptionKitError> refused(const char* what) {
  return failure(TranscriptionKitError::invalidRequest(
      std::string(what) + " must not contain CR, LF or a double quote"));
}

}  // namespace

// Boundary "b" gives the line "--b"; finalize() writes "--b--" instead, which tells the reader
// that no part follows.
void MultipartFormDataBuilder::appendDelimiter() {
  append("--");
  append(boundary_);
  append(kCrlf);
}

Status<TranscriptionKitError> MultipartFormDataBuilder::addField(std::string_view name,
                                                                 std::string_view value) {
  if (!safeInHeader(name)) return refused("Multipart field name");
  appendDelimiter();
  append("Content-Disposition: form-data; name=\"");
  append(name);
  append("\"\r\n\r\n");
  append(value);
  append(kCrlf);
  return Ok{};
}

Status<TranscriptionKitError> MultipartFormDataBuilder::addFile(std::string_view name,
                                                                std::string_view fileName,
                                                                std::string_view mimeType,
                                                                std::string_view data) {
  // All three are tested before anything is written; a later refusal would leave half a part in
  // the body.
  if (!safeInHeader(name)) return refused("Multipart field name");
  if (!safeInHeader(fileName)) return refused("Multipart file name");
  if (!safeInHeader(mimeType)) return refused("Multipart MIME type");
  appendDelimiter();
  append("Content-Disposition: form-data; name=\"");
  append(name);
  append("\"; filename=\"");
  append(fileName);
  append("\"\r\nContent-Type: ");
  append(mimeType);
  append("\r\n\r\n");
  append(data);
  append(kCrlf);
  return Ok{};
}

Status<TranscriptionKitError> MultipartFormDataBuilder::addArrayField(
    std::string_view name, const std::vector<std::string>& values) {
  // Checked ahead of the loop, so a bad name is refused even for an empty list. addField() refuses
  // nothing but the name, so its result needs no test below.
  if (!safeInHeader(name)) return refused("Multipart field name");
  for (const auto& value : values)
    addField(name, value);
  return Ok{};
}

void MultipartFormDataBuilder::finalize() {
  append("--");
  append(boundary_);
  append("--");
  append(kCrlf);
}

}  // namespace velmoterm::transcription
