#include "support/log_capture.h"

#include <sstream>

namespace nuvix::testing {

LogCapture::LogCapture(uint8_t destinations) {
  // Room up front, so that the capture itself does not allocate in tests that count
  // the logger's allocations; made before the capture is installed, since threads that
  // are already running may log into it at once.
  stderr_.reserve(64 * 1024);
  events_.reserve(4096);
  previous_destinations_ = log::destinations();
  previous_sink_ = log::setSink(this);
  log::setDestinations(destinations);
}

LogCapture::~LogCapture() {
  log::setDestinations(previous_destinations_);
  log::setSink(previous_sink_);
}

void LogCapture::systemLog(uint8_t type, std::string_view scope, const char* text) {
  std::lock_guard lock(mutex_);
  system_.push_back({type, std::string(scope), text});
  events_ += 's';
}

bool LogCapture::writeStderr(const char* data, size_t len) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return false;
  stderr_.append(data, len);
  events_ += 'e';
  return true;
}

std::vector<LogCapture::SystemLine> LogCapture::systemLines() const {
  std::lock_guard lock(mutex_);
  return system_;
}

std::string LogCapture::stderrText() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

std::vector<std::string> LogCapture::stderrLines() const {
  std::vector<std::string> lines;
  std::istringstream in(stderrText());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool LogCapture::hasStderrLine(const std::string& line) const {
  for (const auto& l : stderrLines())
    if (l == line) return true;
  return false;
}

bool LogCapture::systemContains(const std::string& part) const {
  for (const auto& l : systemLines())
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}

std::string LogCapture::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  system_.clear();
  stderr_.clear();
  events_.clear();
}

}  // namespace nuvix::testing
