// The tmux window a push notification is about: the payload value under "tmux_window_id".
// An integer is taken as it is; another number is truncated toward zero when it is finite
// and within the signed 64-bit range; a text is trimmed, may start with one "@" and must
// then be a whole decimal number within range. Anything else names no window; a value
// that is present but unreadable is logged with its type.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velmoterm::shell {

inline constexpr std::string_view kTmuxWindowIdUserInfoKey = "tmux_window_id";

std::optional<int64_t> parseTmuxWindowId(const nlohmann::json& userInfo);

}  // namespace velmoterm::shell
