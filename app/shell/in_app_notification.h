// One in-app banner: a foreground push notification's texts and the tmux window it is
// about. Every value made by the initialiser gets a fresh random id, so two banners made
// from the same texts are never equal; a copy is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoterm::shell {

struct InAppNotification {
  InAppNotification(std::string title, std::string body, std::optional<std::string> subtitle,
                    std::optional<int64_t> tmuxWindowId);

  std::string id;  // a random UUID, upper-case text
  std::string title;
  std::string body;
  std::optional<std::string> subtitle;  // none when the notification's was empty
  std::optional<int64_t> tmuxWindowId;
  bool operator==(const InAppNotification&) const = default;
};

// A random (version 4) UUID in its upper-case text form.
std::string randomUuid();

}  // namespace velmoterm::shell
