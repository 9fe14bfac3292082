// A resources directory laid out as the shell integration expects, in a temporary
// folder removed at the end:
//   <root>/share/nuvix/shell-integration/{bash/nuvix.bash, zsh/, fish/, elvish/}
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace nuvix::testing {

class ResourcesDir {
 public:
  explicit ResourcesDir(bool with_bash_script = true) {
    char tmpl[] = "/tmp/nuvix-res-XXXXXX";
    root_ = ::mkdtemp(tmpl) ? tmpl : "";
    dir_ = root_ + "/share/nuvix";
    for (const char* sub :
         {"/share", "/share/nuvix", "/share/nuvix/shell-integration",
          "/share/nuvix/shell-integration/bash", "/share/nuvix/shell-integration/zsh"})
      ::mkdir((root_ + sub).c_str(), 0755);
    if (with_bash_script) std::ofstream(dir_ + "/shell-integration/bash/nuvix.bash") << "# bash\n";
  }
  ~ResourcesDir() {
    if (!root_.empty()) [[maybe_unused]]
      int rc = std::system(("rm -rf " + root_).c_str());
  }
  ResourcesDir(const ResourcesDir&) = delete;
  ResourcesDir& operator=(const ResourcesDir&) = delete;

  const std::string& path() const { return dir_; }

 private:
  std::string root_;
  std::string dir_;
};

}  // namespace nuvix::testing
