// Strict JSON decoding of the services' answers: member names matched exactly, undeclared
// members ignored, a required member that is missing, null or of another type an error
// (DecodingError), as is a body that is not JSON. Internal to the library.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "transcription/errors.h"
#include "transcription/result.h"

namespace velmoterm::transcription {

using Json = nlohmann::json;

// The whole body as one JSON value whose top level is an object.
Result<Json, DecodingError> parseJsonObject(const std::string& body);

// The string member `key` of `object` (at `path`, "" for the top level).
Result<std::string, DecodingError> requiredString(const Json& object, const char* key,
                                                  const std::string& path = {});
// The string member `key`, or none when it is missing or null.
Result<std::optional<std::string>, DecodingError> optionalString(const Json& object,
                                                                 const char* key,
                                                                 const std::string& path = {});

// The path of member `key` below `path`.
std::string memberPath(const std::string& path, const char* key);

// `value` written as JSON; text that is not UTF-8 is written with U+FFFD in its place.
std::string jsonText(const Json& value);

}  // namespace velmoterm::transcription
