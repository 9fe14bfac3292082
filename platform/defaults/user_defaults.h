// The app's user defaults: top-level values of the JSON settings file
// <settings folder>/settings.json, the file the SSH settings live in as well ("ssh").
// Writes replace the file atomically (a temporary file in the same folder, renamed over
// it) with mode 0600 and keep every other key as it was; a file that is not a JSON
// object is never overwritten. An in-memory store serves tests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform::defaults {

// The settings folder: $XDG_CONFIG_HOME/velmoterm when that variable is an absolute path,
// else $HOME/.config/velmoterm; none without either. Read from the environment now.
std::optional<std::string> settingsDirectoryFromEnvironment();
// The settings folder of this process: resolved from the environment on the first call
// and the same ever after, so that later changes of XDG_CONFIG_HOME (the runtime points
// it at the core's own folder) do not move the app's settings. Call it before changing
// the environment.
std::optional<std::string> settingsDirectory();
inline constexpr std::string_view kSettingsFileName = "settings.json";

// A stored value: a Boolean, a number or a text (other JSON values read as a text of
// their JSON form).
using Value = std::variant<bool, double, std::string>;

enum class WriteError : uint8_t { NoFolder, NotAnObject, Io };
std::string_view errorName(WriteError e);

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The value under `key`; none when nothing is stored (or the store cannot be read).
  virtual std::optional<Value> object(std::string_view key) = 0;
  // Stores `value` under `key`; the error when it could not be stored.
  virtual std::optional<WriteError> set(std::string_view key, const Value& value) = 0;
  virtual std::optional<WriteError> remove(std::string_view key) = 0;
};

class JsonFileDefaults final : public UserDefaults {
 public:
  // The file settings.json in `folder` (created, mode 0700, on the first write).
  explicit JsonFileDefaults(std::string folder) : folder_(std::move(folder)) {}
  std::optional<Value> object(std::string_view key) override;
  std::optional<WriteError> set(std::string_view key, const Value& value) override;
  std::optional<WriteError> remove(std::string_view key) override;
  std::string path() const;

 private:
  std::optional<WriteError> update(std::string_view key, const Value* value);
  std::string folder_;
  std::mutex lock_;
};

class MemoryDefaults final : public UserDefaults {
 public:
  std::optional<Value> object(std::string_view key) override;
  std::optional<WriteError> set(std::string_view key, const Value& value) override;
  std::optional<WriteError> remove(std::string_view key) override;

 private:
  std::mutex lock_;
  std::map<std::string, Value, std::less<>> values_;
};

}  // namespace platform::defaults
