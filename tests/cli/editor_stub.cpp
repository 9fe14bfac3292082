// A stand-in editor: writes what it was started with to the file $EDITOR_STUB_OUT, one
// "name: value" line each: its arguments, the ignored and blocked signal sets as the
// kernel shows them, its open-file limits and the descriptors it holds.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* out_path = std::getenv("EDITOR_STUB_OUT");
  if (out_path == nullptr) return 2;
  std::string report;
  for (int i = 0; i < argc; ++i)
    report += "arg: " + std::string(argv[i]) + "\n";
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "SigIgn:", 7) == 0 || std::strncmp(line, "SigBlk:", 7) == 0)
        report += line;
    std::fclose(status);
  }
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  report +=
      "nofile: " + std::to_string(limit.rlim_cur) + " " + std::to_string(limit.rlim_max) + "\n";
  if (DIR* fds = opendir("/proc/self/fd")) {
    const int own = dirfd(fds);
    std::string list;
    while (dirent* e = readdir(fds)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      list += std::string(" ") + e->d_name;
    }
    closedir(fds);
    report += "fds:" + list + "\n";
  }
  FILE* out = std::fopen(out_path, "w");
  if (out == nullptr) return 3;
  std::fputs(report.c_str(), out);
  std::fclose(out);
  return 0;
}
