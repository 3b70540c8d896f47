// The wanted list of one prefetch refresh, most wanted first: the displayed preview's upgrade,
// the current item's other representation, the plan, the sharpen candidates, the thumbnail
// strip, and the other representation of the neighbourhood. A request's place in the list is
// its priority in the decode pool.

#include <fmt/format.h>

#include <algorithm>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/ring_charge.h"

namespace rk::app {

namespace {

// Turns the engine's current state into decode requests and appends them to `wanted`. It drops the
// bookkeeping of items that left the ring, notes which pictures are already decoded or uploading,
// then fills separate lists in four passes (plan, sharpen candidates, other representation, strip)
// and joins them at the end. The passes share `posters_this_run`, so an earlier pass can keep a
// later one from asking for the same video's poster twice. The run also changes engine state:
// sharpen start times, poster requests, and sometimes a finished picture placed straight into
// `pending_results`.
constexpr std::uint8_t kMaxFullResRadius = 3;
constexpr std::size_t kStripRequestsPerRun = 24;
constexpr std::uint64_t kStripReach = 64;

// Packs item and representation into one set key: item 5 gives 10 for a representation of value 0
// and 11 for value 1. Keys stay distinct only while the values of FitMode are 0 and 1.
std::uint64_t pair_key(std::uint64_t item, FitMode rep) {
  return item * 2 + static_cast<std::uint64_t>(rep);
}

DecodeRequest image_request(std::uint64_t item, DecodeTarget target, bool preview) {
  DecodeRequest request;
  request.item = item;
  request.target = target;
  request.preview = preview;
  request.needed = true;
  request.kind = DecodeKind::Image;
  return request;
}

struct RequestLists {
  std::vector<DecodeRequest> displayed_upgrade;  // L1
  std::vector<DecodeRequest> other_current;      // L4, the current item
  std::vector<DecodeRequest> plan;               // L2
  std::vector<DecodeRequest> candidates;         // L3
  std::vector<DecodeRequest> strip;
  std::vector<DecodeRequest> other_rest;  // L4, the rest of the neighbourhood
  // Shared by all the lists above, so a video whose poster is asked for in one list is known to
  // the passes that fill the others.
  std::unordered_set<std::uint64_t> posters_this_run;
};

}  // namespace

void AppCore::build_prefetch_requests(std::vector<DecodeRequest>& wanted) {
  const bool fit = fit_wanted();
  const FitMode rep = wanted_rep();
  // Without a viewport the box is 0 by 0; the fit flag still tells which representation is meant.
  const DecodeTarget plan_target =
      fit_viewport ? DecodeTarget{fit, fit_viewport->width, fit_viewport->height}
                   : DecodeTarget{fit, 0, 0};
  const bool nav = held_nav();

  // Forget preview and sharpen states of items no longer resident in the wanted representation.
  auto not_resident = [&](std::uint64_t item) { return !ring.lookup(item, rep); };
  std::erase_if(preview_resident, not_resident);
  std::erase_if(upgrade_done, not_resident);
  std::erase_if(sharpen_started, [&](const auto& entry) { return not_resident(entry.first); });

  // Pairs hold back a request for the same representation only, while `pending_items` holds back a
  // strip request whatever the representation. Both are a snapshot: a result this run adds to
  // `pending_results` further down is not in them.
  std::unordered_set<std::uint64_t> pending_pairs;
  std::unordered_set<std::uint64_t> pending_items;
  for (const DecodeResult& result : pending_results) {
    if (result.kind != DecodeKind::Image) continue;
    pending_pairs.insert(pair_key(result.item, result.rep));
    pending_items.insert(result.item);
  }
  for (const SlotUploadJob& job : slot_uploads) {
    pending_pairs.insert(pair_key(job.identity.item, job.identity.rep));
    pending_items.insert(job.identity.item);
  }

  std::optional<std::uint64_t> awaiting;
  // While navigation is held the displayed preview is not upgraded unless the watchdog has fired;
  // without held navigation the watchdog is not asked at all.
  if (!nav || sharpen_watchdog.armed_and_fired()) awaiting = displayed_awaiting_upgrade();
  const auto candidates = sharpen_candidates();

  if (awaiting) {
    // try_emplace keeps the time of the first request, so later runs neither restart the clock nor
    // log again. The entry goes once the item is no longer resident, see the erase above.
    if (sharpen_started.try_emplace(*awaiting, frame_time).second && sharp_diag()) {
      diag() << fmt::format("[sharp-diag] sharpen requested item={} (full decode wanted)\n",
                            *awaiting);
    }
  } else if (sharp_diag() && displayed &&
             (preview_resident.contains(*displayed) || upgrade_done.contains(*displayed))) {
    const std::uint64_t item = *displayed;
    diag() << fmt::format(
        "[sharp-diag] NO sharpen for displayed item={}: display_slot={} preview_resident={} "
        "upgrade_done={} held_nav={}\n",
        item, ring.lookup(item, rep).has_value(), preview_resident.contains(item),
        upgrade_done.contains(item), nav);
  }
  for (const std::uint64_t item : candidates) sharpen_started.try_emplace(item, frame_time);

  RequestLists lists;
  auto is_chosen = [&](std::uint64_t item) {
    const auto found = poster_requests.find(item);
    return found != poster_requests.end() && std::holds_alternative<PosterChosen>(found->second);
  };
  // The poster selection of one video, into `list`. Without `needed` the request is needed
  // exactly when the main view wants the poster too.
  auto poster_step = [&](std::vector<DecodeRequest>& list, std::uint64_t item, DecodeTarget target,
                         bool for_view, std::optional<bool> needed, bool foreground,
                         bool once_per_run) {
    // The hint is copied out first because the erase below can remove the chosen entry that holds
    // it.
    std::optional<PosterHint> hint;
    if (const auto found = poster_requests.find(item); found != poster_requests.end()) {
      if (const auto* chosen = std::get_if<PosterChosen>(&found->second)) hint = chosen->hint;
    }
    // A false answer means the existing entry has to go: it is erased and the request noted
    // afresh. The `std::get` below needs a PosterRequested entry for the item after this step and
    // throws without one.
    if (!note_poster_request(item, for_view)) {
      poster_requests.erase(item);
      note_poster_request(item, for_view);
    }
    // The item is entered even when `once_per_run` is false, so the plan's posters also stop later
    // passes. The wish was already noted above, so a call that returns here still leaves its mark
    // in `poster_requests`.
    if (!lists.posters_this_run.insert(item).second && once_per_run) return;
    DecodeRequest request;
    request.poster_hint = hint;
    request.item = item;
    request.target = target;
    request.preview = false;
    // The argument of value_or is evaluated even when `needed` is set, so the entry must exist in
    // either case.
    request.needed = needed.value_or(std::get<PosterRequested>(poster_requests.at(item)).full);
    request.foreground = foreground;
    request.kind = DecodeKind::Poster;
    list.push_back(request);
  };
  auto view_foreground = [&](std::uint64_t item) {
    return is_chosen(item) || !fit || poster_walk_native();
  };

  // The plan: the displayed preview's full decode, and what is not resident yet.
  for (const std::uint64_t item : last_plan) {
    if (failed_items.contains(item) || (decoding_current_here && item == playlist.current))
      continue;
    const bool pending = pending_pairs.contains(pair_key(item, rep));
    const bool video = is_video_item(item);
    if (ring.lookup(item, rep)) {
      // A resident item needs nothing more unless it is the displayed preview awaiting its
      // upgrade. An empty `awaiting` differs from any item, so then all resident items are
      // skipped.
      if (!preview_resident.contains(item) || awaiting != item) continue;
      if (video) {
        if (pending && is_chosen(item)) continue;
        poster_step(lists.displayed_upgrade, item, plan_target, true, true, view_foreground(item),
                    true);
      } else if (!pending) {
        lists.displayed_upgrade.push_back(image_request(item, plan_target, false));
      }
      continue;
    }
    if (video) {
      if (pending && is_chosen(item)) continue;
      // A video in fit mode can yield two things: a quick first picture here and the poster
      // selection below. The first picture is left out when one is already pending.
      if (!pending && fit) {
        const auto thumb = thumbs.cache.entries.find(item);
        if (thumb != thumbs.cache.entries.end()) {
          // The strip's thumbnail is the video's first picture: no decode needed for it.
          rk::decode::DecodedImage image;
          // The pixels are copied, so the strip's cache keeps its own thumbnail.
          image.pixels.assign(thumb->second.pixels.begin(), thumb->second.pixels.end());
          image.width = image.full_width = thumb->second.width;
          image.height = image.full_height = thumb->second.height;
          image.is_preview = true;
          pending_results.push_back(
              result_made_here(item, FitMode::Fit, plan_target, std::move(image), true));
        } else {
          lists.plan.push_back(image_request(item, plan_target, true));
        }
      }
      poster_step(lists.plan, item, plan_target, true, true, view_foreground(item), false);
      continue;
    }
    if (!pending && !fit_stash_covers(item)) {
      // In fit mode a still picture is asked for as a preview first and sharpened by a later run;
      // in the original representation the full decode is asked for at once.
      lists.plan.push_back(image_request(item, plan_target, fit));
    }
  }

  // The sharpen candidates' full decodes.
  for (const std::uint64_t item : candidates) {
    if (failed_items.contains(item)) continue;
    const bool pending = pending_pairs.contains(pair_key(item, rep));
    if (is_video_item(item)) {
      if (pending && is_chosen(item)) continue;
      poster_step(lists.candidates, item, plan_target, true, true, view_foreground(item), true);
    } else if (!pending && !fit_stash_covers(item)) {
      lists.candidates.push_back(image_request(item, plan_target, false));
    }
  }

  // The other representation of the items nearest the current one.
  const FitMode other = fit ? FitMode::Original : FitMode::Fit;
  // In the original mode the other representation is a fit picture, which needs the viewport's
  // size; this test is what makes reading `fit_viewport` below valid.
  if (!nav && (fit || fit_viewport)) {
    const DecodeTarget other_target =
        fit ? DecodeTarget::full() : DecodeTarget::box(fit_viewport->width, fit_viewport->height);
    // The setting is capped, so a radius of 5 is treated as 3.
    for (const std::uint64_t item :
         full_res_neighbourhood(std::min(settings.full_res_radius, kMaxFullResRadius))) {
      if (failed_items.contains(item) || pending_pairs.contains(pair_key(item, other))) continue;
      // In fit mode a video gets a poster step instead of an image request, and it goes to the
      // last list even when it is the current item.
      if (fit && is_video_item(item)) {
        if (!ring.lookup(item, FitMode::Original) && !no_full_poster.contains(item)) {
          poster_step(lists.other_rest, item, plan_target, true, true, true, true);
        }
        continue;
      }
      if (ring.bytes_of(item, other) || !full_decode_worthwhile(item) ||
          ring.is_refused(item, other)) {
        continue;
      }
      if (fit) {
        // An item of known full size is asked for only if the ring could admit its whole mip chain
        // alongside the plan. An item of unknown size is requested without this check.
        const auto info = item_infos.find(item);
        if (info != item_infos.end() &&
            !ring.can_admit(item, FitMode::Original,
                            mip_chain_bytes(info->second.full_width, info->second.full_height, 4),
                            last_plan)) {
          continue;
        }
      }
      auto& list = item == playlist.current ? lists.other_current : lists.other_rest;
      list.push_back(image_request(item, other_target, false));
    }
  }

  // The thumbnail strip: what it shows, then what is near it, then around the current item.
  if (thumb_strip_on_screen() && !nav && !playlist.is_empty()) {
    const std::uint64_t len = playlist.len;
    // The playlist must not be empty here: `len - 1` would wrap around to a huge index.
    const std::uint64_t last = len - 1;
    const std::uint64_t position = std::min(playlist.current, last);
    std::vector<std::uint64_t> collected;
    // Keeps the first place an item was given, so the order of the walks below decides its
    // priority.
    auto collect = [&](std::uint64_t item) {
      if (!thumbs.has_thumbnail(item) && std::ranges::find(collected, item) == collected.end()) {
        collected.push_back(item);
      }
    };
    // Walks from the middle outwards: for 10 to 15 the middle is 12 and the order is 12, 11, 13,
    // 10, 14, 15. The ends are clamped to the playlist first.
    auto walk_range = [&](ItemRange range) {
      const std::uint64_t lo = std::min(range.first, last);
      const std::uint64_t hi = std::min(range.last, last);
      if (lo > hi) return;
      const std::uint64_t middle = lo + (hi - lo) / 2;
      collect(middle);
      for (std::uint64_t d = 1; d <= hi - lo; ++d) {
        // Written as an addition because `middle - d` is unsigned and would wrap below zero.
        if (middle >= lo + d) collect(middle - d);
        if (middle + d <= hi) collect(middle + d);
      }
    };
    const ItemRange here{position, position};
    walk_range(thumbs.window ? thumbs.window->visible : here);
    walk_range(thumbs.window ? thumbs.window->near : here);
    collect(position);
    for (std::uint64_t d = 1; d <= kStripReach; ++d) {
      if (position >= d) collect(position - d);
      if (position + d < len) collect(position + d);
    }
    // The cut comes before the filters below, so failed or pending items use up places: 24
    // collected with 3 of them failed give at most 21 requests.
    if (collected.size() > kStripRequestsPerRun) collected.resize(kStripRequestsPerRun);
    const DecodeTarget strip_box = DecodeTarget::box(kStripThumbBox, kStripThumbBox);
    for (const std::uint64_t item : collected) {
      if (failed_items.contains(item) || thumbs.failed.contains(item) ||
          pending_items.contains(item)) {
        continue;
      }
      if (is_video_item(item)) {
        if (!thumbs.has_pending(item)) {
          // No `needed` is given, so it follows what the main view has noted for this poster.
          poster_step(lists.strip, item, strip_box, false, std::nullopt, is_chosen(item), true);
        }
        continue;
      }
      DecodeRequest request;
      request.item = item;
      request.target = strip_box;
      request.preview = true;
      request.kind = DecodeKind::Thumbnail;
      lists.strip.push_back(request);
    }
  }

  // This order is the priority. Entries already in `wanted` stay in front.
  for (auto* list : {&lists.displayed_upgrade, &lists.other_current, &lists.plan, &lists.candidates,
                     &lists.strip, &lists.other_rest}) {
    wanted.insert(wanted.end(), list->begin(), list->end());
  }
}

}  // namespace rk::app
