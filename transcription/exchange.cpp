/*
 * Runs one request through an HttpSession and reduces the outcome to the accepted body or a
 * TranscriptionError, testing the client's own failure first, then whether the answer was HTTP,
 * then its status.
 */
#include "transcription/exchange.h"

#include "transcription/text.h"

namespace velmoterm::transcription {

std::string errorBodyText(const std::string& body) {
  return isValidUtf8(body) ? body : "Unknown error";
}

std::string joinedUrl(std::string_view base, std::string_view path) {
  // "a//" with "/v1" gives "a/v1"; the path has to bring its own slash, since "v1" would give
  // "av1".
  while (!base.empty() && base.back() == '/')
    base.remove_suffix(1);
  std::string url(base);
  url.append(path);
  return url;
}

Result<std::string, TranscriptionError> exchange(const HttpSession& session,
                                                 const HttpRequest& request,
                                                 AcceptedStatus accepted,
                                                 const CancellationToken& cancel) {
  auto sent = session.send(request, cancel);
  if (!sent) return failure(TranscriptionError(std::move(sent).error()));
  HttpResponse response = std::move(sent).value();
  // Has to precede the range check, or a status of 0 would come back as httpFailure.
  if (response.statusCode < 100 || response.statusCode > 999) {
    return failure(TranscriptionError(TranscriptionKitError::invalidResponse()));
  }
  if (!accepted.contains(response.statusCode)) {
    return failure(TranscriptionError(TranscriptionKitError::httpFailure(
        static_cast<int>(response.statusCode), errorBodyText(response.body))));
  }
  return std::move(response.body);
}

}  // namespace velmoterm::transcription
