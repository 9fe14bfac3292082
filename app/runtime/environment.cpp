/*
 * Works out the app's folders and prepares environment variables from them. AppPaths::forProcess
 * gathers the paths without changing anything; configureEmbeddedEnvironment then creates the
 * configuration folder and sets the variables. The setenv calls alter state shared by the whole
 * process, so they belong before other threads that may read the environment.
 */
#include "runtime/environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/velmo_log.h"

namespace velmoterm::runtime {

using platform::log::pub;

namespace {

std::string userHome() {
  // getpwuid returns static storage that a later call may overwrite, so the folder is copied into
  // the returned string at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

std::optional<std::string> executableFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::nullopt;
  // readlink writes no terminating null, so the string is built from the returned length.
  std::string path(buf.data(), static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // For /opt/app/bin/tool this gives /opt/app/bin; a program directly under the root keeps the "/"
  // instead of becoming empty.
  return path.substr(0, slash == 0 ? 1 : slash);
}

// Creates `dir` and its missing parents; an existing folder counts as success.
bool makeFolders(const std::string& dir, std::string& error) {
  // Starts at 1 to step over a leading slash. For /a/b it makes /a at the inner slash, then /a/b
  // when at reaches the size.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = std::strerror(errno);
      return false;
    }
  }
  // mkdir also reports EEXIST when the name belongs to a plain file, so the final path is checked
  // to be a folder.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "not a directory";
    return false;
  }
  return true;
}

}  // namespace

AppPaths AppPaths::forProcess() {
  AppPaths p;
  p.homeDirectory = userHome();
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Only absolute values count; a relative or empty XDG_DATA_HOME falls through to HOME.
  if (data != nullptr && data[0] == '/') {
    p.applicationSupport = std::string(data) + "/velmoterm";
  } else if (home != nullptr && home[0] == '/') {
    p.applicationSupport = std::string(home) + "/.local/share/velmoterm";
  }
  if (auto exe = executableFolder()) p.resources = *exe + "/../share/velmoterm";
  return p;
}

std::optional<std::string> AppPaths::coreResources() const {
  if (!resources) return std::nullopt;
  return *resources + "/nuvix";
}

void configureEmbeddedEnvironment(const AppPaths& paths) {
  if (!paths.applicationSupport) {
    VelmoLog::nuvix.error("failed to resolve application support directory for iOS nuvix");
    return;
  }
  const std::string configHome = *paths.applicationSupport + "/nuvix-xdg";
  std::string error;
  if (makeFolders(configHome, error)) {
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    VelmoLog::nuvix.info("set XDG_CONFIG_HOME for iOS nuvix: {}", pub(configHome));
  } else {
    VelmoLog::nuvix.error("failed to create iOS nuvix XDG config dir: {}", pub(error));
  }
  // Only an absent HOME is filled in; one that is set, even to an empty text, is left alone.
  if (std::getenv("HOME") == nullptr) ::setenv("HOME", paths.homeDirectory.c_str(), 1);

  const std::optional<std::string> core = paths.coreResources();
  if (!core) {
    VelmoLog::nuvix.error("missing bundle resource URL for nuvix resources");
    return;
  }
  const std::string themes = *core + "/themes";
  struct stat st {};
  if (::stat(themes.c_str(), &st) == 0) {
    ::setenv("NUVIX_RESOURCES_DIR", core->c_str(), 1);
    VelmoLog::nuvix.info("set NUVIX_RESOURCES_DIR for iOS nuvix: {}", pub(*core));
  } else {
    VelmoLog::nuvix.error("missing bundled nuvix themes at expected path: {}", pub(themes));
  }
}

}  // namespace velmoterm::runtime
