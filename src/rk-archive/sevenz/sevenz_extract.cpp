/*
 * Brings the wanted members of a 7z archive into memory. Both entry points parse the header first:
 * list_sevenz then only adds up sizes, while extract_sevenz marks the blocks worth decoding, plans
 * the threads and has workers claim blocks until none is left. A worker passes a block's members
 * in stored order to keep_sevenz_entry, which checks CRCs and keeps or drops the bytes. Workers
 * report through one SevenZJob that points at extract_sevenz's locals, so they are joined before
 * their lists are merged and sorted.
 */
#include "rk-archive/sevenz/sevenz_extract.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "rk-archive/member_bytes.h"
#include "rk-archive/sevenz/sevenz_archive.h"
#include "rk-archive/sevenz/sevenz_folder_reader.h"
#include "rk-archive/sevenz/sevenz_source.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/read_only_file.h"
#include "rk-platform/system_info.h"
#include "rk-platform/thread.h"
#include "rk-source/entry_names.h"

namespace rk::archive {

namespace {

// Bytes decoded between two looks at the cancel flag, and the size of a worker's scratch buffer;
// no read into scratch may ask for more.
constexpr std::size_t kPiece = 65'536;

bool wanted_name(const SevenZOpenOptions& options, std::string_view name) {
  return options.wanted ? options.wanted(name) : is_media_entry_name(name);
}

// The filter sees the normalized name, the same form the kept entry gets. Cheap checks come first,
// so names are normalized only for members that could be kept.
bool wanted_member(const SevenZOpenOptions& options, const SevenZMember& m) {
  return m.has_data && !m.is_folder && m.size <= kMaxEntryBytes &&
         wanted_name(options, normalize_entry_name(m.name));
}

// A member wanted by its name that is left out only for its size.
bool too_large_member(const SevenZOpenOptions& options, const SevenZMember& m) {
  return m.has_data && !m.is_folder && m.size > kMaxEntryBytes &&
         wanted_name(options, normalize_entry_name(m.name));
}

ArchiveError to_archive_error(const SevenZError& error) {
  return read_error_to_archive_error(sevenz_error_to_read_error(error));
}

// The file is closed on return. The parsed archive holds offsets and sizes, not the handle, so
// each worker opens the path again.
std::expected<SevenZArchive, ArchiveError> open_and_read(const std::filesystem::path& path,
                                                         const SecureString* password,
                                                         SevenZKeyCache& keys) {
  auto file = rk::platform::ReadOnlyFile::open(path);
  if (!file) return std::unexpected(ArchiveError::io(file.error().text()));
  auto archive = read_sevenz_archive(*file, password, keys);
  if (!archive) return std::unexpected(to_archive_error(archive.error()));
  return std::move(*archive);
}

// What the block workers share for one extraction.
struct SevenZJob {
  std::filesystem::path path;
  const SecureString* password = nullptr;
  SevenZKeyCache* keys = nullptr;
  const SevenZArchive* archive = nullptr;
  const SevenZOpenOptions* options = nullptr;
  std::vector<bool> wanted;  // per block
  unsigned decoder_threads = 1;
  ArchiveProgress* progress = nullptr;
  std::atomic<std::size_t> next_block{0};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> out_of_memory{false};
  std::mutex error_mutex;
  std::optional<SevenZError> first_error;  // guarded by error_mutex

  // Called from several workers at once; the first error wins and later ones are dropped.
  void fail(SevenZError error) {
    std::lock_guard lock(error_mutex);
    if (!first_error) first_error = std::move(error);
  }
  // Copies the caller's flag into the job's own, which is never reset. Once one worker has seen
  // the cancellation, the others stop and extract_sevenz reports it from job.cancelled alone.
  bool cancel_seen() {
    if (progress != nullptr && progress->cancelled.load()) cancelled.store(true);
    return cancelled.load();
  }
};

enum class Keep : std::uint8_t { Continue, Stop };

// One member of a block being decoded: kept when wanted, otherwise decoded and dropped (the
// next member lies behind it). Its CRC is compared either way.
std::expected<Keep, SevenZError> keep_sevenz_entry(SevenZJob& job, const SevenZMember& member,
                                                   SevenZFolderReader& block,
                                                   std::vector<SevenZEntry>& kept,
                                                   std::vector<std::uint8_t>& scratch) {
  if (member.is_folder || !member.has_data) return Keep::Continue;
  const bool keep = wanted_member(*job.options, member);
  Bytes data;
  // Reserving the whole member up front means the resizes below do not reallocate. A failed
  // reservation sets a shared flag, which the other workers check before they claim another block.
  if (keep && !reserve_member_bytes(data, member.size)) {
    job.out_of_memory.store(true);
    return Keep::Stop;
  }
  std::uint32_t crc = 0;
  std::uint64_t done = 0;
  while (done < member.size) {
    if (job.cancel_seen()) return Keep::Stop;
    // The last piece is shorter: a member of 120,000 bytes is read as 65,536 and then 54,464.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(member.size - done, kPiece));
    // The kept buffer grows a piece at a time within its reservation, so each piece is cleared
    // and filled while it is in the cache (not the whole member cleared first).
    if (keep) data.resize(static_cast<std::size_t>(done) + want);
    std::uint8_t* into = keep ? data.data() + done : scratch.data();
    auto got = block.read(std::span(into, want));
    if (!got) return std::unexpected(got.error());
    // A read may return less than asked. Trimming to what arrived keeps data.size() equal to done
    // after each turn, so the next piece follows without a gap.
    if (keep) data.resize(static_cast<std::size_t>(done) + *got);
    if (*got == 0) break;
    crc = static_cast<std::uint32_t>(crc32_z(crc, into, *got));
    done += *got;
  }
  // The running CRC starts at 0, zlib's value for no bytes, so an empty member passes with a
  // stored CRC of 0. Decrypting with a wrong key yields garbage rather than an error, so a
  // mismatch in an encrypted block is reported as a wrong password.
  if (done == member.size && member.crc && *member.crc != crc) {
    return std::unexpected(block.encrypted() ? SevenZError::of(SevenZErrorKind::WrongPassword)
                                             : SevenZError::corrupt("7z member CRC mismatch"));
  }
  if (keep)
    kept.push_back(SevenZEntry{normalize_entry_name(member.name), share_bytes(std::move(data))});
  // Dropped members count too, because progress->total covers every member with data in a wanted
  // block.
  if (job.progress != nullptr) job.progress->bytes_read.fetch_add(member.size);
  return Keep::Continue;
}

std::vector<SevenZEntry> sevenz_block_worker(SevenZJob& job) {
  std::vector<SevenZEntry> kept;
  auto file = rk::platform::ReadOnlyFile::open(job.path);
  if (!file) {
    job.fail(SevenZError::from_io(file.error()));
    return kept;
  }
  std::vector<std::uint8_t> scratch(kPiece);
  const SevenZArchive& archive = *job.archive;
  for (;;) {
    if (job.out_of_memory.load() || job.cancelled.load()) break;
    if (job.cancel_seen()) break;
    // The atomic increment gives each index to exactly one worker. The counter runs past the last
    // block, once for each worker that finds nothing left.
    const std::size_t i = job.next_block.fetch_add(1);
    if (i >= archive.folders.size()) break;
    if (!job.wanted[i]) continue;
    SevenZDecodeOptions options;
    options.password = job.password;
    options.keys = job.keys;
    options.decoder_threads = job.decoder_threads;
    auto block = SevenZFolderReader::open(*file, archive, i, options);
    if (!block) {
      job.fail(block.error());
      break;
    }
    const auto [first, count] = archive.folder_members[i];
    bool stop = false;
    // The block is one continuous stream, so its members are read strictly in order; skipping one
    // without decoding it would shift all that follow.
    for (std::size_t m = first; m < first + count && !stop; ++m) {
      auto step = keep_sevenz_entry(job, archive.members[m], **block, kept, scratch);
      if (!step) {
        job.fail(step.error());
        return kept;
      }
      stop = *step == Keep::Stop;
    }
  }
  return kept;
}

}  // namespace

// Splits hw between blocks and the decoders inside them. With hw 16 and 8 wanted blocks that fit
// the budget, each decoder gets 16 / 8 = 2 threads and 8 workers run; with 12 wanted of 20 blocks,
// 16 is below 24, so decoders stay at one thread and 16 workers run.
SevenZThreadPlan plan_sevenz_threads(unsigned hw, std::uint64_t wanted, std::uint64_t blocks,
                                     std::uint64_t lzma2_need, std::uint64_t budget_left) {
  SevenZThreadPlan plan;
  if (hw == 0) hw = 4;
  if (wanted > 0 && hw >= 2 * wanted && lzma2_need > 0 && lzma2_need <= budget_left) {
    plan.decoder_threads = static_cast<unsigned>(std::min<std::uint64_t>(hw / wanted, 16));
  }
  // A quotient of zero would mean no worker at all; the guard and the minimum of one block keep
  // block_workers at 1 or more, which lists[0] in extract_sevenz relies on.
  plan.block_workers = plan.decoder_threads > hw
                           ? 1
                           : static_cast<unsigned>(std::min<std::uint64_t>(
                                 hw / plan.decoder_threads, std::max<std::uint64_t>(blocks, 1)));
  return plan;
}

std::expected<std::uint64_t, ArchiveError> list_sevenz(const std::filesystem::path& path,
                                                       const SecureString* password,
                                                       std::uint64_t budget,
                                                       const SevenZOpenOptions& options) {
  SevenZKeyCache local_keys;
  auto archive = open_and_read(path, password, options.keys ? *options.keys : local_keys);
  if (!archive) return std::unexpected(archive.error());
  std::uint64_t need = 0;
  for (const SevenZMember& m : archive->members) {
    // On overflow the builtin stores the wrapped sum, so need is set to the maximum instead;
    // adding any further nonzero size overflows again and leaves it there.
    if (wanted_member(options, m) && __builtin_add_overflow(need, m.size, &need)) {
      need = ~std::uint64_t{0};
    }
  }
  if (need > budget) return std::unexpected(ArchiveError::too_large(need, budget));
  return need;
}

std::expected<OpenedSource, ArchiveError> extract_sevenz(const std::filesystem::path& path,
                                                         std::optional<SecureString> password,
                                                         ArchiveProgress* progress,
                                                         std::uint64_t budget_left,
                                                         const SevenZOpenOptions& options) {
  SevenZKeyCache local_keys;
  SevenZKeyCache& keys = options.keys ? *options.keys : local_keys;
  // Points into the by-value parameter, which outlives the workers because they are joined before
  // this function returns.
  const SecureString* pw = password ? &*password : nullptr;
  auto archive = open_and_read(path, pw, keys);
  if (!archive) return std::unexpected(archive.error());

  SevenZJob job;
  job.path = path;
  job.password = pw;
  job.keys = &keys;
  job.archive = &*archive;
  job.options = &options;
  job.progress = progress;
  job.wanted.assign(archive->folders.size(), false);
  std::uint64_t total = 0, wanted_blocks = 0, lzma2_need = 0;
  for (std::size_t f = 0; f < archive->folders.size(); ++f) {
    const auto [first, count] = archive->folder_members[f];
    std::uint64_t block_total = 0;
    for (std::size_t m = first; m < first + count; ++m) {
      const SevenZMember& member = archive->members[m];
      if (!job.wanted[f] && wanted_member(options, member)) job.wanted[f] = true;
      // Unwanted neighbours count as well, since they must be decoded to reach the wanted ones: a
      // block with a 120,000-byte picture and a 3,000-byte text adds 123,000.
      if (member.has_data && !member.is_folder) block_total += member.size;
    }
    if (!job.wanted[f]) continue;
    total += block_total;
    ++wanted_blocks;
    const SevenZFolder& folder = archive->folders[f];
    if (folder.has_method(sevenz_method::kLzma2)) {
      for (std::size_t k = 0; k < folder.packed_in_streams.size(); ++k) {
        // A folder's packed streams lie next to each other in pack_sizes, starting at
        // first_pack_stream.
        lzma2_need += archive->pack_sizes[folder.first_pack_stream + k];
      }
      lzma2_need += folder.unpack_size();
    }
  }
  if (progress != nullptr) progress->total.store(total);

  const unsigned hw =
      options.hardware_threads.value_or(rk::platform::logical_cpu_count().value_or(4));
  const SevenZThreadPlan plan =
      plan_sevenz_threads(hw, wanted_blocks, archive->folders.size(), lzma2_need, budget_left);
  job.decoder_threads = plan.decoder_threads;

  // The opening thread is one of the workers.
  std::vector<std::vector<SevenZEntry>> lists(plan.block_workers);
  std::vector<rk::platform::Thread> workers;
  for (unsigned w = 1; w < plan.block_workers; ++w) {
    // Each worker assigns only its own slot of lists, which was sized beforehand and does not
    // grow, so the slots need no lock.
    workers.push_back(rk::platform::spawn_thread(
        {"rk-7z-block", 0}, [&job, &lists, w] { lists[w] = sevenz_block_worker(job); }));
  }
  lists[0] = sevenz_block_worker(job);
  for (auto& worker : workers) worker.join();

  // A recorded error outranks cancellation, and cancellation outranks a failed allocation. All
  // three are checked before the entries, because a stopped run leaves the lists incomplete.
  if (job.first_error) return std::unexpected(to_archive_error(*job.first_error));
  if (job.cancelled.load()) return std::unexpected(ArchiveError::of(ArchiveErrorKind::Cancelled));
  if (job.out_of_memory.load())
    return std::unexpected(ArchiveError::of(ArchiveErrorKind::OutOfMemory));
  std::vector<SevenZEntry> entries;
  for (auto& list : lists) {
    for (auto& entry : list) entries.push_back(std::move(entry));
  }
  const auto left_out = static_cast<std::uint64_t>(
      std::count_if(archive->members.begin(), archive->members.end(),
                    [&](const SevenZMember& m) { return too_large_member(options, m); }));
  if (entries.empty()) return std::unexpected(ArchiveError::empty(left_out));
  // Which worker decoded which block varies from run to run; sorting gives distinct names a fixed
  // order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SevenZEntry& a, const SevenZEntry& b) { return a.name < b.name; });
  OpenedSource opened;
  opened.folder = path;
  opened.source = std::make_shared<SevenZSource>(path, std::move(entries));
  opened.left_out_for_size = left_out;
  return opened;
}

}  // namespace rk::archive
