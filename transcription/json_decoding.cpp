/*
 * Turns an answer's text into a JSON object and reads string members from it, reporting failures
 * as DecodingError values instead of exceptions. Callers parse first, then read members, passing
 * the path of the enclosing object so that an error names the exact place.
 */
#include "transcription/json_decoding.h"

namespace velmoterm::transcription {

namespace {

DecodingError decodingError(DecodingError::Kind kind, std::string path, std::string message) {
  return DecodingError{kind, std::move(path), std::move(message)};
}

}  // namespace

std::string memberPath(const std::string& path, const char* key) {
  // "transcripts[0]" and "text" give "transcripts[0].text"; an empty path gives just "text".
  return path.empty() ? std::string(key) : path + "." + key;
}

Result<Json, DecodingError> parseJsonObject(const std::string& body) {
  Json value;
  try {
    value = Json::parse(body);
  } catch (const Json::exception& e) {
    return failure(decodingError(DecodingError::Kind::dataCorrupted, {},
                                 std::string("The answer is not valid JSON: ") + e.what()));
  }
  // "[]" and "null" are valid JSON but end here as typeMismatch, not dataCorrupted.
  if (!value.is_object()) {
    return failure(decodingError(DecodingError::Kind::typeMismatch, {}, "Expected a JSON object"));
  }
  return value;
}

Result<std::optional<std::string>, DecodingError> optionalString(const Json& object,
                                                                 const char* key,
                                                                 const std::string& path) {
  const auto it = object.find(key);
  // On a value that is not an object, find() returns end(), so the member counts as missing.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return failure(decodingError(DecodingError::Kind::typeMismatch, memberPath(path, key),
                                 std::string("Expected a string for the member \"") + key + "\""));
  }
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string, DecodingError> requiredString(const Json& object, const char* key,
                                                  const std::string& path) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return failure(decodingError(DecodingError::Kind::keyNotFound, memberPath(path, key),
                                 std::string("No member \"") + key + "\""));
  }
  if (it->is_null()) {
    return failure(decodingError(DecodingError::Kind::valueNotFound, memberPath(path, key),
                                 std::string("The member \"") + key + "\" is null"));
  }
  // The member is present and not null by now, so optionalString() either fails with typeMismatch
  // or holds a string; the dereference below relies on that.
  auto value = optionalString(object, key, path);
  if (!value) return failure(std::move(value).error());
  return *std::move(value).value();
}

std::string jsonText(const Json& value) {
  // Compact, with non-ASCII text left unescaped. The default error handler would throw on
  // ill-formed UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmoterm::transcription
