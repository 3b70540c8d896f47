// Archive members decoded as the viewer decodes them, from real archives made at test time by
// zip, tar, gzip and 7zz (RAR by hand: there is no free RAR writer): what a decode holds in
// memory, seen through the largest heap block asked for while it runs.

#include <gtest/gtest.h>

#include <map>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/decode_timings.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/engine/test_jpegs.h"
#include "rk-archive/archive_open.h"
#include "rk-archive/rar/rar_test_builders.h"
#include "rk-decode/decode_error.h"
#include "support/largest_allocation.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using rk::source::ArchiveKind;
using rk::source::Bytes;
using rk::testing::LargestAllocation;

const std::atomic<bool> kNeverCancelled{false};

rk::source::SourceHandle open_archive_at(const fs::path& path, ArchiveKind kind) {
  rk::source::ArchiveProgress progress;
  auto opened = rk::archive::open_archive(path, kind, std::nullopt, progress);
  EXPECT_TRUE(opened) << path << ": " << rk::source::archive_error_debug(opened.error());
  return opened ? opened->source : nullptr;
}

std::uint64_t item_named(const rk::source::ItemSource& source, std::string_view name) {
  for (std::uint64_t i = 0; i < source.len(); ++i) {
    if (source.item_name(i) == name) return i;
  }
  ADD_FAILURE() << "no item " << name;
  return 0;
}

// Four members of 24 MiB each, read by the decode pool's workers at once for three kinds of
// request (Fit preview, full size, thumbnail): every reader shares the member's extracted bytes,
// so no decode asks for a block the size of a member, let alone one per reader.
TEST(ArchiveMemberDecode, ReadersOfA7zMemberShareItsExtractedBytes) {
  if (!LargestAllocation::available()) GTEST_SKIP() << "needs the sanitizer's allocation hooks";
  testing::TestFolder dir;
  constexpr std::size_t kMember = 24u << 20;
  fs::create_directories(dir / "in");
  for (int i = 0; i < 4; ++i) {
    // A small picture followed by zeros up to the member's size: the decoders read all of it.
    Bytes bytes = testing::plain_jpeg(256, 192, static_cast<std::uint32_t>(i));
    bytes.resize(kMember, 0);
    testing::write_bytes(dir / ("in/" + std::string(1, char('a' + i)) + ".jpg"), bytes);
  }
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(dir / "in") +
                                   " && 7zz a -bd -mx=1 ../members.7z a.jpg b.jpg c.jpg d.jpg"));
  const auto source = open_archive_at(dir / "members.7z", ArchiveKind::SevenZ);
  ASSERT_TRUE(source);
  ASSERT_EQ(source->len(), 4u);

  DecodePool pool(4, kDecodeBudget, timed_decode, {});
  std::vector<DecodeRequest> wanted;
  for (std::uint64_t item = 0; item < 4; ++item) {
    for (const auto& [kind, target, preview] :
         {std::tuple{DecodeKind::Image, DecodeTarget::box(400, 300), true},
          std::tuple{DecodeKind::Image, DecodeTarget::full(), false},
          std::tuple{DecodeKind::Thumbnail, DecodeTarget::box(512, 512), false}}) {
      DecodeRequest r;
      r.item = item;
      r.kind = kind;
      r.target = target;
      r.preview = preview;
      r.needed = true;
      wanted.push_back(r);
    }
  }
  std::size_t received = 0;
  {
    LargestAllocation watch;
    pool.retarget(1, 1, source, wanted);
    for (; received < wanted.size(); ++received) {
      auto result = pool.results().recv_for(std::chrono::seconds(60));
      ASSERT_TRUE(result) << "only " << received << " results";
      ASSERT_TRUE(result->image) << result->image.error().text();
      EXPECT_EQ(result->image->full_width, 256u);
    }
    EXPECT_LT(watch.bytes(), kMember / 2) << "a decode copied a member";
  }
}

// A member of zeros named .jpg fails as no picture after its first bytes, in every archive kind:
// nothing the size of the member is inflated, read or copied for it, whether it is asked for as
// a picture or as a thumbnail. The real picture beside it still decodes.
TEST(ArchiveMemberDecode, AMemberThatIsNoPictureFailsAtItsFirstBytes) {
  if (!LargestAllocation::available()) GTEST_SKIP() << "needs the sanitizer's allocation hooks";
  testing::TestFolder dir;
  constexpr std::size_t kMember = 32u << 20;
  const Bytes photo = testing::plain_jpeg(320, 240);
  fs::create_directories(dir / "in");
  testing::write_bytes(dir / "in/zeros.jpg", Bytes(kMember, 0));
  testing::write_bytes(dir / "in/photo.jpg", photo);
  const std::string in = "cd " + testing::shell_quote(dir / "in") + " && ";
  ASSERT_TRUE(testing::run_quietly(in + "zip -q ../a.zip zeros.jpg photo.jpg && "
                                        "tar cf ../a.tar zeros.jpg photo.jpg && "
                                        "tar czf ../a.tar.gz zeros.jpg photo.jpg && "
                                        "7zz a -bd -mx=1 ../a.7z zeros.jpg photo.jpg"));
  // RAR 5: the zeros as one literal and 4,097-byte matches, the photo stored.
  constexpr std::size_t kRuns = kMember / 4097;
  archive::testing::Rar5StreamWriter zeros;
  zeros.literals(std::string_view("\0", 1));
  for (std::size_t i = 0; i < kRuns; ++i) zeros.match(4097, 1);
  const Bytes unpacked(1 + kRuns * 4097, 0);
  archive::testing::write_file(
      dir / "a.rar",
      archive::testing::build_rar5(
          {{.name = "zeros.jpg", .data = unpacked, .packed = zeros.finish(), .dictionary_bits = 0},
           {.name = "photo.jpg", .data = photo}}));

  const std::vector<std::pair<std::string, ArchiveKind>> archives = {
      {"a.zip", ArchiveKind::Zip},   {"a.tar", ArchiveKind::Tar}, {"a.tar.gz", ArchiveKind::TarGz},
      {"a.7z", ArchiveKind::SevenZ}, {"a.rar", ArchiveKind::Rar},
  };
  for (const auto& [name, kind] : archives) {
    SCOPED_TRACE(name);
    const auto source = open_archive_at(dir / name, kind);
    ASSERT_TRUE(source);
    const std::uint64_t item = item_named(*source, "zeros.jpg");
    {
      LargestAllocation watch;
      const auto image =
          load_item_image(*source, item, rk::decode::ImageSize{400, 300}, false, kNeverCancelled);
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error(), rk::decode::DecodeError::unsupported());
      const auto thumbnail = decode_item(*source, item, DecodeTarget::box(512, 512), false,
                                         DecodeKind::Thumbnail, kNeverCancelled);
      ASSERT_FALSE(thumbnail);
      EXPECT_EQ(thumbnail.error(), rk::decode::DecodeError::unsupported());
      // A decoder's own buffers (the RAR decoder stages 4 MiB) are no copy of the member.
      EXPECT_LT(watch.bytes(), kMember / 4) << "the member was read past its head";
    }
    const auto shown = load_item_image(*source, item_named(*source, "photo.jpg"), std::nullopt,
                                       false, kNeverCancelled);
    ASSERT_TRUE(shown) << shown.error().text();
    EXPECT_EQ(shown->width, 320u);
  }
}

}  // namespace
}  // namespace rk::app
