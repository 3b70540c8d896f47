#include <array>
#include <bit>

#include "rk-platform/audio_output.h"

// The sound system's channel orders (SDL2):
//   1 mono; 2 FL FR; 3 FL FR LFE; 4 FL FR BL BR; 5 FL FR LFE BL BR; 6 FL FR FC LFE BL BR
//   (side or back); 7 FL FR FC LFE BC SL SR; 8 FL FR FC LFE BL BR SL SR.
// Speakers are named by their WAVE / FFmpeg mask bits.

namespace rk::platform {

namespace {

constexpr std::uint64_t kFL = 0x1, kFR = 0x2, kFC = 0x4, kLFE = 0x8, kBL = 0x10, kBR = 0x20,
                        kBC = 0x100, kSL = 0x200, kSR = 0x400;

constexpr std::array<std::array<std::uint64_t, 8>, 9> kOrders = {{
    {},
    {kFC},
    {kFL, kFR},
    {kFL, kFR, kLFE},
    {kFL, kFR, kBL, kBR},
    {kFL, kFR, kLFE, kBL, kBR},
    {kFL, kFR, kFC, kLFE, kBL, kBR},
    {kFL, kFR, kFC, kLFE, kBC, kSL, kSR},
    {kFL, kFR, kFC, kLFE, kBL, kBR, kSL, kSR},
}};

// The usual layout of a channel count without a mask.
std::uint64_t default_mask(std::uint16_t channels) {
  switch (channels) {
    case 1: return kFC;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x13F;
    case 8: return 0x63F;
    default: return 0;
  }
}

std::vector<std::uint64_t> speakers_of(std::uint16_t channels, std::optional<std::uint64_t> mask) {
  std::uint64_t bits = mask.value_or(0);
  if (std::popcount(bits) != channels) bits = default_mask(channels);
  std::vector<std::uint64_t> speakers;
  for (int bit = 0; bit < 64 && bits; ++bit) {
    if (bits & (std::uint64_t{1} << bit)) {
      speakers.push_back(std::uint64_t{1} << bit);
      bits &= ~(std::uint64_t{1} << bit);
    }
  }
  return speakers;
}

// The slot of a speaker in the order of n channels; back and side speakers stand in for each
// other where the order has only one pair.
int slot_in(std::uint16_t n, std::uint64_t speaker) {
  const auto& order = kOrders[n];
  for (int i = 0; i < n; ++i) {
    if (order[i] == speaker) return i;
  }
  const std::uint64_t alias = speaker == kBL   ? kSL
                              : speaker == kSL ? kBL
                              : speaker == kBR ? kSR
                              : speaker == kSR ? kBR
                                               : 0;
  for (int i = 0; alias && i < n; ++i) {
    if (order[i] == alias) return i;
  }
  return -1;
}

// The speakers' slots in n channels, or empty when one has none or two share one.
std::vector<int> fit_in(std::uint16_t n, const std::vector<std::uint64_t>& speakers) {
  std::vector<int> slots;
  std::uint32_t used = 0;
  for (std::uint64_t speaker : speakers) {
    const int slot = slot_in(n, speaker);
    if (slot < 0 || (used & (1u << slot))) return {};
    used |= 1u << slot;
    slots.push_back(slot);
  }
  return slots;
}

}  // namespace

std::uint32_t bytes_per_sample(SampleKind kind) { return kind == SampleKind::I16 ? 2 : 4; }

std::uint16_t sink_channels_for(std::uint16_t source_channels, std::optional<std::uint64_t> mask) {
  if (source_channels <= 2) return source_channels;
  if (source_channels > 8) return 8;
  const auto speakers = speakers_of(source_channels, mask);
  if (speakers.size() != source_channels) return source_channels;
  for (std::uint16_t n = source_channels; n <= 8; ++n) {
    if (!fit_in(n, speakers).empty()) return n;
  }
  return source_channels;
}

std::vector<int> channel_slots(std::uint16_t source_channels, std::optional<std::uint64_t> mask,
                               std::uint16_t sink_channels) {
  std::vector<int> slots(source_channels, -1);
  if (source_channels == 0 || sink_channels == 0) return slots;
  if (source_channels == 1) {
    slots[0] = 0;  // and 1, see the caller's mono rule
    return slots;
  }
  if (sink_channels >= 3 && sink_channels <= 8 && source_channels <= 8) {
    const auto speakers = speakers_of(source_channels, mask);
    if (speakers.size() == source_channels) {
      std::uint32_t used = 0;
      for (std::size_t j = 0; j < speakers.size(); ++j) {
        const int slot = slot_in(sink_channels, speakers[j]);
        if (slot >= 0 && !(used & (1u << slot))) {
          slots[j] = slot;
          used |= 1u << slot;
        }
      }
      return slots;
    }
  }
  // Plain order: channel j to output j; what does not fit is dropped.
  for (std::uint16_t j = 0; j < source_channels && j < sink_channels; ++j) slots[j] = j;
  return slots;
}

}  // namespace rk::platform
