#pragma once
// The archive readers are item sources in rk-source's terms: they take its interface, the
// errors, kinds, limits and progress every archive shares, its member-name rules and reader
// helpers, and the password type. This header names them in rk::archive, so the readers use
// them unqualified; nothing else of rk-source is taken.

#include "rk-source/archive_error.h"
#include "rk-source/archive_kind.h"
#include "rk-source/archive_limits.h"
#include "rk-source/byte_reader.h"
#include "rk-source/entry_names.h"
#include "rk-source/item_source.h"
#include "rk-source/media_kind.h"
#include "rk-source/opened_source.h"
#include "rk-source/secure_string.h"
#include "rk-source/unicode_text.h"

namespace rk::archive {

// The item-source interface and its byte buffers.
using rk::source::Bytes;
using rk::source::index_out_of_range;
using rk::source::IoError;
using rk::source::IoErrorKind;
using rk::source::ItemSource;
using rk::source::OpenedSource;
using rk::source::SharedBytes;
using rk::source::SourceHandle;
namespace source_texts = rk::source::source_texts;

// Archive kinds, errors, limits and progress.
using rk::source::archive_error_debug;
using rk::source::ArchiveError;
using rk::source::ArchiveErrorKind;
using rk::source::ArchiveKind;
using rk::source::ArchiveLimits;
using rk::source::ArchiveProgress;
using rk::source::ArchiveProgressHandle;
using rk::source::ArchiveReadError;
using rk::source::ArchiveReadErrorKind;
using rk::source::io_error_to_read_error;
using rk::source::kExpandsPastLimit;
using rk::source::kMaxEntryBytes;
using rk::source::kTooManyEntries;
using rk::source::read_error_to_archive_error;

// Member names and the reader helpers.
using rk::source::are_siblings;
using rk::source::ByteReader;
using rk::source::copy_with_cancel;
using rk::source::CopyOutcome;
using rk::source::entry_extension;
using rk::source::entry_folder;
using rk::source::held_bytes_for_name;
using rk::source::is_media_entry_name;
using rk::source::is_safe_entry_name;
using rk::source::is_valid_utf8;
using rk::source::kCopyChunkBytes;
using rk::source::lossy_utf8;
using rk::source::media_kind_from_ext;
using rk::source::MediaKind;
using rk::source::normalize_entry_name;

// Passwords.
using rk::source::SecureString;
using rk::source::wipe_bytes;

}  // namespace rk::archive
