/*
 * Checks the name helpers on literal names and the copy loop on a scripted reader. The name tests
 * concentrate on edges: prefixes that repeat, ".." as a whole component or only part of one, and
 * the length limit from both sides. PieceReader counts its reads and can be told to fail, which
 * lets the copy tests see how many chunks were asked for and that a cancelled copy never reached
 * the reader.
 */
#include "rk-source/entry_names.h"

#include <gtest/gtest.h>

#include <map>

namespace rk::source {
namespace {

TEST(EntryNames, Normalisation) {
  EXPECT_EQ(normalize_entry_name("photos\\2020\\a.jpg"), "photos/2020/a.jpg");
  for (const char* name : {"./a.jpg", "/a.jpg", "/./a.jpg", ".//a.jpg"}) {
    EXPECT_EQ(normalize_entry_name(name), "a.jpg") << name;
  }
  // A name made only of prefixes becomes empty, and the safety test then refuses it.
  EXPECT_EQ(normalize_entry_name("./"), "");
  EXPECT_EQ(normalize_entry_name("a/./b//c"), "a/./b//c");
  EXPECT_EQ(normalize_entry_name(".."), "..");
}

TEST(EntryNames, SafetyTest) {
  for (const char* ok : {"a/./b.jpg", "a//b.jpg", "a/..b.jpg", "a.jpg"}) {
    EXPECT_TRUE(is_safe_entry_name(ok)) << ok;
  }
  for (const char* bad : {"", "a/../b.jpg", "..", "../b.jpg", "dir/", "x/.."}) {
    EXPECT_FALSE(is_safe_entry_name(bad)) << bad;
  }
  // The length is passed explicitly because a plain literal would end at the NUL and look like the
  // harmless name "a".
  EXPECT_FALSE(is_safe_entry_name(std::string_view("a\0b.jpg", 7)));
  EXPECT_TRUE(is_safe_entry_name(std::string(4096, 'a')));
  EXPECT_FALSE(is_safe_entry_name(std::string(4097, 'a')));
}

TEST(EntryNames, ExtensionsAndSiblings) {
  EXPECT_EQ(entry_extension(".jpg"), "");
  EXPECT_EQ(entry_extension("name."), "");
  EXPECT_EQ(entry_extension("a.tar.gz"), "gz");
  EXPECT_EQ(entry_extension("IMG.JPEG"), "jpeg");
  EXPECT_EQ(entry_extension("dir.d/file"), "");
  EXPECT_EQ(entry_extension("x/.."), "");
  EXPECT_TRUE(is_media_entry_name("a/b/CLIP.MOV"));
  EXPECT_FALSE(is_media_entry_name("a/b/notes.txt"));

  EXPECT_TRUE(are_siblings("a.mp4", "a.srt"));
  EXPECT_FALSE(are_siblings("x/a.mp4", "a.srt"));
  EXPECT_FALSE(are_siblings("x/a.mp4", "x/y/a.srt"));
  EXPECT_TRUE(are_siblings("x/a.mp4", "x/a.srt"));
}

// Hands out a fixed text in pieces, and counts its reads.
class PieceReader final : public ByteReader {
 public:
  explicit PieceReader(std::string data) : data_(std::move(data)) {}
  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> buffer) override {
    ++reads;
    if (fail_)
      return std::unexpected(rk::platform::IoError(rk::platform::IoErrorKind::Other, "boom"));
    // Gives 0 once the text is used up, which is how a ByteReader reports the end of the data.
    const std::size_t n = std::min(buffer.size(), data_.size() - at_);
    std::copy_n(data_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }
  void fail() { fail_ = true; }
  int reads = 0;

 private:
  std::string data_;
  std::size_t at_ = 0;
  bool fail_ = false;
};

TEST(EntryNames, CopyWithCancel) {
  {
    PieceReader reader(std::string(200'000, 'z'));
    Bytes out;
    // The chunks are 65,536, 65,536 and 18,928 bytes. The reader holds 200,000, so the count ends
    // this copy and not the data.
    auto r = copy_with_cancel(reader, 150'000, out, [] { return false; });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, CopyOutcome::Done);
    EXPECT_EQ(out.size(), 150'000u);
    EXPECT_EQ(reader.reads, 3);  // 64 KiB chunks
  }
  {
    PieceReader reader("short");
    Bytes out;
    // The first read gives 5 bytes and the second 0, which ends the copy as Done with 95 bytes
    // still wanted.
    EXPECT_EQ(copy_with_cancel(reader, 100, out, [] { return false; }), CopyOutcome::Done);
    EXPECT_EQ(out.size(), 5u);  // ended early: the caller sees the short length
  }
  {
    PieceReader reader("data");
    Bytes out;
    EXPECT_EQ(copy_with_cancel(reader, 4, out, [] { return true; }), CopyOutcome::Cancelled);
    EXPECT_EQ(reader.reads, 0);
  }
  {
    PieceReader reader("data");
    reader.fail();
    Bytes out;
    auto r = copy_with_cancel(reader, 4, out, [] { return false; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "boom");
  }
}

TEST(EntryNames, HeldBytesForName) {
  struct Member {
    std::uint64_t bytes;
    std::uint64_t held_bytes() const { return bytes; }
  };
  // std::less<> lets find take a string_view directly; with the default comparator the lookup
  // would not compile.
  std::map<std::string, Member, std::less<>> members{{"a.jpg", {10}}, {"b.jpg", {0}}};
  EXPECT_EQ(held_bytes_for_name(members, "a.jpg"), 10u);
  // A member that holds nothing and a name that is absent both give 0, so a caller cannot tell
  // them apart.
  EXPECT_EQ(held_bytes_for_name(members, "b.jpg"), 0u);
  EXPECT_EQ(held_bytes_for_name(members, "c.jpg"), 0u);
}

}  // namespace
}  // namespace rk::source
