// Whether a password reaches libzip. libzip keeps an unwiped copy of a ZipCrypto password, so
// those members are read by our own reader and libzip must never see their password. This test
// binary defines libzip's entry points that take a password: each notes the password and hands
// on to libzip's own, so the archive code under test runs unchanged.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "rk-archive/archive_test_support.h"
#include "rk-archive/zip/zip_listing.h"

namespace {

std::vector<std::string>& passwords_seen() {
  static std::vector<std::string> seen;
  return seen;
}

void note(const char* password) {
  if (password != nullptr) passwords_seen().emplace_back(password);
}

template <class Function>
Function* libzips(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

zip_file_t* zip_fopen_index_encrypted(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                      const char* password) {
  note(password);
  static auto* real = libzips<decltype(zip_fopen_index_encrypted)>("zip_fopen_index_encrypted");
  return real(archive, index, flags, password);
}

zip_file_t* zip_fopen_encrypted(zip_t* archive, const char* name, zip_flags_t flags,
                                const char* password) {
  note(password);
  static auto* real = libzips<decltype(zip_fopen_encrypted)>("zip_fopen_encrypted");
  return real(archive, name, flags, password);
}

int zip_set_default_password(zip_t* archive, const char* password) {
  note(password);
  static auto* real = libzips<decltype(zip_set_default_password)>("zip_set_default_password");
  return real(archive, password);
}

}  // extern "C"

namespace rk::archive {
namespace {

using testing::quote;
using testing::run;
using testing::TestTree;
using testing::text_bytes;
using testing::write_all;

TEST(ZipPasswords, NoZipCryptoPasswordReachesLibzip) {
  struct Row {
    const char* switches;
    bool libzip_decrypts;
  };
  const Row rows[] = {
      {"-mem=ZipCrypto -mm=Copy", false},
      {"-mem=ZipCrypto -mm=Deflate", false},
      {"-mem=ZipCrypto -mm=BZip2", false},
      {"-mem=ZipCrypto -mm=LZMA", false},
      {"-mem=ZipCrypto -mm=XZ", false},
      {"-mem=ZipCrypto -mm=PPMd", false},
      // WinZip AES stays with libzip, which wipes its copy, also where our readers decompress.
      {"-mem=AES256 -mm=Deflate", true},
      {"-mem=AES256 -mm=PPMd", true},
  };
  TestTree tree;
  const Bytes photo = text_bytes(50'000, 4);
  write_all(tree / "in/photo.jpg", photo);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.switches);
    const auto archive = tree / ("a" + std::to_string(n++) + ".zip");
    ASSERT_TRUE(run("cd " + quote(tree / "in") + " && 7zz a -tzip -psecret " + row.switches + " " +
                    quote(archive) + " photo.jpg"));
    passwords_seen().clear();
    {
      auto opened = open_zip_archive(archive, SecureString("secret"));
      ASSERT_TRUE(opened) << archive_error_debug(opened.error());
      EXPECT_EQ(opened->source->read(0).value(), photo);
      EXPECT_EQ(opened->source->read_head(0, 100).value(),
                Bytes(photo.begin(), photo.begin() + 100));
    }
    EXPECT_EQ(!passwords_seen().empty(), row.libzip_decrypts);
  }
}

}  // namespace
}  // namespace rk::archive
