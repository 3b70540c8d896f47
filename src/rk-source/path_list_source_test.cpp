/*
 * Checks how PathListSource and SubfolderView answer for names, sizes, reads and sidecars, with
 * attention to indexes past the end and to the error each refusal carries. The PathListSource
 * tests that need files build them in a TestTree, declared before the list so that it outlives it
 * and removes the folder when the test ends. The SubfolderView test needs no disk: NamedSource
 * serves each member's name as its bytes, so what a read returns shows which inner member the view
 * reached.
 */
#include "rk-source/path_list_source.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-source/archive_limits.h"
#include "rk-source/subfolder_view.h"
#include "rk-source/test_tree.h"

namespace rk::source {
namespace {

using testing::TestTree;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A name that is not UTF-8 (a Latin-1 name from an old disk) shows each stray byte as U+FFFD and
// keeps the rest; the path, and what is read through it, keep the bytes.
TEST(PathListSource, ANameThatIsNotUtf8ShowsEachStrayByteAsTheReplacementCharacter) {
  struct Case {
    const char* name;
    const char* shown;
  };
  // In the third case E9 A9 is the start of a three-byte sequence cut short by a space. Replaced
  // as one ill-formed subpart it would give a single U+FFFD, but the list must show one for each
  // byte, hence two.
  const Case cases[] = {
      {"caf\xE9.png", "caf\uFFFD.png"},
      {"\xC3\xA9t\xE9.png", "\u00E9t\uFFFD.png"},                  // UTF-8 and Latin-1 mixed
      {"\xE9\xA9 \xFF\xFE.png", "\uFFFD\uFFFD \uFFFD\uFFFD.png"},  // one each, never merged
      {"\xE5\x86\x99\xE7\x9C\x9F.png", "\u5199\u771F.png"},        // well-formed: as it stands
  };
  for (const Case& c : cases) {
    TestTree tree;
    // The content is the name's own bytes, so the read below shows that the file was reached by
    // its raw name and not by the shown one.
    const auto file = tree.file(std::string("pics/") + c.name, c.name);
    PathListSource list({file});
    EXPECT_EQ(list.item_name(0), c.shown) << c.name;
    EXPECT_EQ(list.item_path(0), file) << c.name;
    ASSERT_TRUE(list.read(0).has_value()) << c.name;
    EXPECT_EQ(text_of(*list.read(0)), c.name);
  }
}

TEST(PathListSource, NamesSizesAndReads) {
  TestTree tree;
  const auto jpg = tree.file("pics/a.jpg", "jpeg bytes");
  const auto zip = tree.file("pics/b.zip", "0123456789abcdef");
  const auto odd = tree.file("pics/\xFF.jpg", "odd");
  PathListSource list({jpg, zip, odd});

  EXPECT_EQ(list.len(), 3u);
  EXPECT_EQ(list.item_name(1), "b.zip");
  EXPECT_EQ(list.item_name(2), "\uFFFD.jpg");  // not valid UTF-8
  EXPECT_EQ(list.item_path(2), odd);
  EXPECT_EQ(list.item_name(3), "");
  // No size is expected for the jpg although the file exists, while the zip reports the 16 bytes
  // written above.
  EXPECT_FALSE(list.item_size(0).has_value());
  EXPECT_EQ(list.item_size(1), 16u);
  EXPECT_FALSE(list.archive_path().has_value());
  EXPECT_EQ(list.item_path(0), jpg);
  EXPECT_FALSE(list.item_path(3).has_value());

  EXPECT_EQ(text_of(*list.read(0)), "jpeg bytes");
  EXPECT_EQ(text_of(*list.read_head(0, 4)), "jpeg");
  EXPECT_TRUE(list.read_head(0, 0)->empty());
  EXPECT_EQ(text_of(*list.read_head(0, 1000)), "jpeg bytes");
  for (auto result : {list.read(3), list.read_head(3, 1), list.read_sidecar(3, "a.jpg")}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), IoErrorKind::NotFound);
    EXPECT_EQ(result.error().text(), "item index out of range");
  }
}

TEST(PathListSource, AnEmptyListHasNoItems) {
  PathListSource list({});
  EXPECT_TRUE(list.is_empty());
  EXPECT_EQ(list.item_name(0), "");
  EXPECT_EQ(list.read(0).error().text(), "item index out of range");
}

// A file above the member limit is refused by its size, before a buffer is made for it.
TEST(PathListSource, AFileAboveTheMemberLimitIsRefusedBeforeAllocating) {
  TestTree tree;
  const auto big = tree.file("big.jpg", "");
  std::filesystem::resize_file(big, kMaxEntryBytes + 1);  // sparse: costs no disk
  PathListSource list({big});
  // UINT64_MAX asks for the whole file, so the head read must fail just as the full read does.
  for (auto result : {list.read(0), list.read_head(0, UINT64_MAX)}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), IoErrorKind::OutOfMemory);
    EXPECT_EQ(result.error().text(), "archive entry too large to allocate");
  }
  EXPECT_EQ(list.read_head(0, 16)->size(), 16u);  // a short prefix is still served
}

TEST(PathListSource, Sidecars) {
  TestTree tree;
  const auto video = tree.file("v/a.mp4", "video");
  tree.file("v/a.srt", "subtitle");
  tree.dir("v/sub");
  tree.file("v/sub/x.srt");
  // The target is relative to v, so the link leads to the real v/a.srt: it is left out of the
  // names for being a link, not for being broken.
  tree.link("a.srt", "v/link.srt");
  tree.file("v/\xFF.srt");
  // The pipe has no writer, so a listing that opened it for a blocking read would hang the test.
  tree.fifo("v/pipe.srt");
  tree.file("x.srt", "outside");
  PathListSource list({video});

  auto names = list.sidecar_names(0);
  // Sorted because a directory gives its entries in no fixed order. The video itself is expected;
  // the folder, the link, the pipe and the name that is not UTF-8 are not.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.mp4", "a.srt"}));
  EXPECT_TRUE(list.sidecar_names(1).empty());

  EXPECT_EQ(text_of(*list.read_sidecar(0, "a.srt")), "subtitle");
  // sub/x.srt and ../x.srt exist in the tree, so their refusal has to come from the form of the
  // name and not from a missing file.
  for (const char* bad : {"sub/x.srt", "../x.srt", "..", ".", "", "/etc/passwd", "sub\\x.srt"}) {
    const auto result = list.read_sidecar(0, bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidInput) << bad;
    EXPECT_EQ(result.error().text(), "a sidecar name must be a bare file name");
  }
  const auto missing = list.read_sidecar(0, "missing.srt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
}

// An archive's source stand-in: named members, with their names as their bytes.
class NamedSource final : public ItemSource {
 public:
  explicit NamedSource(std::vector<std::string> names) : names_(std::move(names)) {}
  std::uint64_t len() const override { return names_.size(); }
  std::string_view item_name(std::uint64_t i) const override {
    return i < names_.size() ? std::string_view(names_[i]) : std::string_view{};
  }
  std::optional<std::filesystem::path> archive_path() const override { return "/p/photos.zip"; }
  std::expected<Bytes, IoError> read(std::uint64_t i) const override {
    // Counted before the range check, so that a call with a bad index shows up too.
    ++reads;
    if (i >= names_.size()) return std::unexpected(index_out_of_range());
    return Bytes(names_[i].begin(), names_[i].end());
  }
  std::optional<std::uint64_t> item_size(std::uint64_t i) const override {
    return i < names_.size() ? std::optional<std::uint64_t>(names_[i].size()) : std::nullopt;
  }
  std::vector<std::string> sidecar_names(std::uint64_t i) const override {
    return {std::string(item_name(i)) + ".srt"};
  }
  mutable int reads = 0;

 private:
  std::vector<std::string> names_;
};

TEST(SubfolderView, KeepsTheMembersBelowTheFolder) {
  // To be kept, a name needs '/' right after the prefix: comicsX/c.jpg has 'X' there and
  // comics.jpg has '.', so the first two of the four remain.
  auto inner = std::make_shared<NamedSource>(
      std::vector<std::string>{"comics/a.jpg", "comics/vol2/b.jpg", "comicsX/c.jpg", "comics.jpg"});
  SubfolderView view(inner, "comics");
  ASSERT_EQ(view.len(), 2u);
  EXPECT_EQ(view.item_name(0), "comics/a.jpg");
  EXPECT_EQ(view.item_name(1), "comics/vol2/b.jpg");
  EXPECT_EQ(view.item_name(2), "");
  EXPECT_EQ(text_of(*view.read(1)), "comics/vol2/b.jpg");
  EXPECT_EQ(text_of(*view.read_head(1, 6)), "comics");
  EXPECT_EQ(view.item_size(0), 12u);
  EXPECT_EQ(view.archive_path(), std::filesystem::path("/p/photos.zip"));
  EXPECT_EQ(view.sidecar_names(1), std::vector<std::string>{"comics/vol2/b.jpg.srt"});

  const int reads_before = inner->reads;
  const auto beyond = view.read(view.len());
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().text(), "item index out of range");
  EXPECT_EQ(inner->reads, reads_before);  // answered without asking the inner source

  EXPECT_EQ(SubfolderView(inner, "").len(), 4u);
}

}  // namespace
}  // namespace rk::source
