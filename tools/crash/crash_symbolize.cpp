// nuvix-crash-symbolize: turns a crash envelope (a .nuvixcrash file) into the function,
// file and line where the crash happened.
//
//   nuvix-crash-symbolize ~/.local/state/nuvix/crash/<uuid>.nuvixcrash
//
// The envelope names the crashing instruction's address and every object that was loaded
// (its file, build id and where it lay). The tool finds the object holding the address,
// turns the address into one inside that file and asks the system's addr2line (or
// elfutils' eu-addr2line) for the function and line. The file must be the one that
// crashed: the tool warns when its build id differs from the one recorded.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Image {
  std::string file;
  std::string build_id;
  uint64_t addr = 0;
  uint64_t size = 0;
  uint64_t vmaddr = 0;
};

// The end of the JSON string that starts at `at` (just past its opening quote).
size_t stringEnd(std::string_view text, size_t at) {
  while (at < text.size() && text[at] != '"')
    at += text[at] == '\\' ? 2 : 1;
  return at;
}

std::string unescape(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out += raw[i];
      continue;
    }
    const char c = raw[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'u' && i + 4 < raw.size()) {
      out += char(std::stoi(std::string(raw.substr(i + 1, 4)), nullptr, 16));
      i += 4;
    } else {
      out += c;
    }
  }
  return out;
}

// The string value of `"key":"…"` in `text`, the first one from `from` on.
std::optional<std::string> stringMember(std::string_view text, std::string_view key,
                                        size_t from = 0) {
  std::string pattern = "\"";
  pattern.append(key).append("\":\"");
  const size_t at = text.find(pattern, from);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + pattern.size();
  return unescape(text.substr(start, stringEnd(text, start) - start));
}

std::optional<uint64_t> numberMember(std::string_view text, std::string_view key) {
  std::string pattern = "\"";
  pattern.append(key).append("\":");
  const size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + pattern.size();
  const bool quoted = start < text.size() && text[start] == '"';
  if (quoted) ++start;
  const std::string digits(text.substr(start, 24));
  try {
    return std::stoull(digits, nullptr, 0);
  } catch (...) {
    return std::nullopt;
  }
}

// The objects of "debug_meta" → "images": each {…} of the array.
std::vector<Image> images(std::string_view text) {
  std::vector<Image> out;
  size_t at = text.find("\"images\":[");
  if (at == std::string_view::npos) return out;
  at += 10;
  while (at < text.size() && text[at] != ']') {
    if (text[at] == '"') {
      at = stringEnd(text, at + 1) + 1;
      continue;
    }
    if (text[at] != '{') {
      ++at;
      continue;
    }
    size_t end = at + 1;
    while (end < text.size() && text[end] != '}')
      end = text[end] == '"' ? stringEnd(text, end + 1) + 1 : end + 1;
    const std::string_view object = text.substr(at, end - at + 1);
    Image image;
    image.file = stringMember(object, "code_file").value_or("");
    image.build_id = stringMember(object, "code_id").value_or("");
    image.addr = numberMember(object, "image_addr").value_or(0);
    image.size = numberMember(object, "image_size").value_or(0);
    image.vmaddr = numberMember(object, "image_vmaddr").value_or(0);
    out.push_back(std::move(image));
    at = end + 1;
  }
  return out;
}

// The GNU build id of an ELF file, in lower-case hex; empty when it has none.
std::string buildIdOfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string id;
  if (::fstat(fd, &st) == 0 && st.st_size > long(sizeof(Elf64_Ehdr))) {
    void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      const auto* base = static_cast<const uint8_t*>(map);
      const size_t size = size_t(st.st_size);
      const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
      const bool elf64 =
          std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64;
      for (size_t i = 0; elf64 && i < eh->e_phnum && id.empty(); ++i) {
        const size_t off = eh->e_phoff + i * sizeof(Elf64_Phdr);
        if (off + sizeof(Elf64_Phdr) > size) break;
        const auto* ph = reinterpret_cast<const Elf64_Phdr*>(base + off);
        if (ph->p_type != PT_NOTE || ph->p_offset + ph->p_filesz > size) continue;
        size_t at = ph->p_offset;
        const size_t end = ph->p_offset + ph->p_filesz;
        while (at + sizeof(Elf64_Nhdr) <= end) {
          const auto* note = reinterpret_cast<const Elf64_Nhdr*>(base + at);
          const size_t name = at + sizeof(Elf64_Nhdr);
          const size_t desc = name + ((note->n_namesz + 3) & ~size_t{3});
          if (desc + note->n_descsz > end) break;
          if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
              std::memcmp(base + name, "GNU", 4) == 0) {
            char hex[3];
            for (size_t k = 0; k < note->n_descsz; ++k) {
              std::snprintf(hex, sizeof hex, "%02x", base[desc + k]);
              id += hex;
            }
            break;
          }
          at = desc + ((note->n_descsz + 3) & ~size_t{3});
        }
      }
      ::munmap(map, size);
    }
  }
  ::close(fd);
  return id;
}

// Runs a program and returns what it wrote on standard output; nothing when it could not
// be started or failed.
std::optional<std::string> run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, size_t(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.nuvixcrash\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "error: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const std::string signal = stringMember(text, "type", text.find("\"exception\"")).value_or("?");
  const std::string thread = stringMember(text, "name", text.find("\"threads\"")).value_or("?");
  std::printf("%s on thread \"%s\"\n", signal.c_str(), thread.c_str());

  const size_t frame = text.find("\"instruction_addr\"");
  const auto address = frame == std::string::npos
                           ? std::nullopt
                           : numberMember(text.substr(frame), "instruction_addr");
  if (!address) {
    std::fprintf(stderr, "error: the report has no instruction address\n");
    return 1;
  }
  const std::vector<Image> all = images(text);
  const Image* hit = nullptr;
  for (const Image& image : all)
    if (*address >= image.addr && *address - image.addr < image.size) hit = &image;
  if (hit == nullptr) {
    std::printf("%s in no loaded object the report lists (%zu objects)\n", hex(*address).c_str(),
                all.size());
    return 1;
  }
  const uint64_t in_file = *address - hit->addr + hit->vmaddr;
  const std::string found_id = buildIdOfFile(hit->file);
  if (!hit->build_id.empty() && found_id != hit->build_id)
    std::fprintf(stderr,
                 "warning: %s has build id %s, the crashed one had %s: the location may be "
                 "wrong\n",
                 hit->file.c_str(), found_id.empty() ? "none" : found_id.c_str(),
                 hit->build_id.c_str());

  std::optional<std::string> location;
  for (const char* tool : {"addr2line", "eu-addr2line"}) {
    location = run({tool, "-f", "-C", "-i", "-e", hit->file, hex(in_file)});
    if (location) break;
  }
  std::printf("%s = %s+%s\n", hex(*address).c_str(), hit->file.c_str(), hex(in_file).c_str());
  if (!location) {
    std::fprintf(stderr, "error: neither addr2line nor eu-addr2line could be run\n");
    return 1;
  }
  // addr2line prints a function line, then its file:line, per inlined frame.
  std::istringstream lines(*location);
  for (std::string function, place; std::getline(lines, function) && std::getline(lines, place);)
    std::printf("  in %s at %s\n", function.c_str(), place.c_str());
  return 0;
}
