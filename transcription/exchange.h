// What every provider does with one HTTP exchange: send it once, pass the client's own
// failure on unchanged, refuse an answer that is not HTTP (invalidResponse) or whose status
// the request does not accept (httpFailure with the body as text), and hand back the body
// of an accepted one. Internal to the library.
#pragma once

#include <string>

#include "transcription/http_session.h"
#include "transcription/transcription_kit.h"

namespace velmoterm::transcription {

struct AcceptedStatus {
  long first;
  long last;
  bool contains(long status) const { return status >= first && status <= last; }
};
inline constexpr AcceptedStatus kOnly200{200, 200};
inline constexpr AcceptedStatus kAny2xx{200, 299};

Result<std::string, TranscriptionError> exchange(const HttpSession& session,
                                                 const HttpRequest& request,
                                                 AcceptedStatus accepted,
                                                 const CancellationToken& cancel);

// The text of an error answer's body: the body itself when it is UTF-8, "Unknown error"
// when it is not.
std::string errorBodyText(const std::string& body);

// `base` without trailing slashes, then `path`.
std::string joinedUrl(std::string_view base, std::string_view path);

}  // namespace velmoterm::transcription
