// What the terminal bridge asks of an SSH session: the interactive channel (connect, bytes,
// window size, close) and the side commands. SSHClientSession is the one real session; the
// bridge's timing tests stand in a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmoterm::ssh {

class RemoteSession {
 public:
  using Completion = std::function<void(bool success)>;
  using OutputCompletion = std::function<void(bool success, const std::string& output)>;

  virtual ~RemoteSession() = default;

  virtual void connect() = 0;
  virtual void send(std::string_view bytes) = 0;
  virtual void updateWindowSize(int64_t columns, int64_t rows, int64_t width_px,
                                int64_t height_px) = 0;
  virtual void close() = 0;
  virtual void insertTextViaTmux(std::string_view text, Completion completion) = 0;
  virtual void insertImageViaRemoteFile(std::string data, std::string_view remote_path,
                                        Completion completion) = 0;
  virtual void runTmuxCommand(std::string_view command, OutputCompletion completion) = 0;
};

}  // namespace velmoterm::ssh
