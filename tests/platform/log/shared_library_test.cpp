// Libraries opened at a feature's first use: a missing library or symbol is an error text
// that names it, never a crash or a null call.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/log/shared_library.h"

namespace platform::log {
namespace {

TEST(SharedLibrary, BindsTheSymbolsOfALibraryThatLoads) {
  SharedLibrary c = SharedLibrary::open("libc.so.6");
  decltype(&::strlen) length = nullptr;
  ASSERT_TRUE(c.bind("strlen", length)) << c.error();
  EXPECT_EQ(length("four"), 4u);
  EXPECT_TRUE(c.ok());
}

TEST(SharedLibrary, AMissingLibraryOrSymbolIsAnErrorThatNamesIt) {
  struct Case {
    const char* library;
    const char* symbol;
    const char* named;
  };
  for (const Case& c :
       {Case{"libvelmoterm-none.so.0", "strlen", "libvelmoterm-none.so.0"},
        Case{"libc.so.6", "velmoterm_no_such_function", "velmoterm_no_such_function"}}) {
    SharedLibrary library = SharedLibrary::open(c.library);
    decltype(&::strlen) function = &::strlen;
    EXPECT_FALSE(library.bind(c.symbol, function)) << c.library;
    EXPECT_EQ(function, nullptr) << c.library;
    EXPECT_FALSE(library.ok()) << c.library;
    EXPECT_NE(library.error().find(c.named), std::string::npos) << library.error();
  }
}

}  // namespace
}  // namespace platform::log
