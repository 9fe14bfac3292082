/*
 * Puts a table of links through `linkOpenTarget` and compares each answer with the target that
 * should open, or nullopt where nothing may. Two rows are built from a temporary file's path, so
 * the test creates that file before the table is read and deletes it after the loop.
 */
#include "surface/link_open.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace nuvix::surface {
namespace {

TEST(LinkOpen, OnlyWebMailAndLocalFileLinksOpen) {
  const std::string existing =
      (std::filesystem::temp_directory_path() / "nuvix-link-open-test.txt").string();
  // The unnamed stream closes at the end of the statement, so the file is on disk before a row
  // asks for it.
  std::ofstream(existing) << "x";
  struct Row {
    std::string link;
    std::optional<std::string> target;
  };
  const Row rows[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"HTTP://EXAMPLE.COM", "HTTP://EXAMPLE.COM"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"file:///etc/hosts", "file:///etc/hosts"},
      {"file://localhost/etc/hosts", "file://localhost/etc/hosts"},
      {"file:/etc/hosts", "file:/etc/hosts"},
      {"file://remote.example/etc/hosts", std::nullopt},
      {"file://", std::nullopt},
      {"file:relative/path", std::nullopt},
      {"ftp://example.com/file", std::nullopt},
      {"ssh://host", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"tel:+123", std::nullopt},
      // Paths: an absolute one that exists here opens as it is; a relative one names a
      // place in the remote working directory and never opens.
      {existing, existing},
      {existing + ".missing", std::nullopt},
      {"src/main.c", std::nullopt},
      {"./main.c", std::nullopt},
      {"../main.c", std::nullopt},
      {"/tmp/with\nnewline", std::nullopt},
      {"", std::nullopt},
      {"1http://example.com", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    EXPECT_EQ(linkOpenTarget(row.link), row.target);
  }
  // EXPECT_EQ lets the test go on after a mismatch, so the file is removed even when rows fail.
  std::remove(existing.c_str());
}

}  // namespace
}  // namespace nuvix::surface
