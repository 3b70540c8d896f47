#pragma once
// Member names that an archive stores as bytes in no declared encoding (zip records without the
// UTF-8 flag or a Unicode path field, raw tar headers, RAR 4 names without their Unicode form),
// and that are not valid UTF-8: the bytes of the code page of the system that wrote them. All
// such names of one archive are read in one code page, chosen over all of them together:
//   1. the encoding the uchardet library detects, when it is a multibyte East Asian one
//      (Shift-JIS, EUC-JP, GB18030, Big5, UHC / EUC-KR, EUC-TW) or a Cyrillic one (IBM866,
//      Windows-1251, KOI8-R, ISO-8859-5, Mac Cyrillic, IBM855), every name converts in it
//      without a bad byte, and a Cyrillic answer reads as Cyrillic names (as in step 2);
//   2. otherwise the first of code page 437 (DOS), IBM866 (Russian DOS and Windows), KOI8-R
//      (Russian Unix) and code page 932 (Japanese Windows) in which every name converts and
//      reads as a name in that script: each non-ASCII character a Latin letter for 437; a
//      Cyrillic letter for IBM866 and KOI8-R, none of them touching an ASCII letter and no
//      capital after a small letter; a Japanese character (kana, ideograph, full- or half-width
//      form) for 932;
//   3. otherwise code page 437, the format's own default.
// A few short names give the detector too little to go on (it answers nothing, or a Western
// code page no archiver writes): step 2 then keeps DOS names such as "Straße_ä.png" in 437 while
// names that read as box-drawing symbols in 437 find their own code page. Detection only ever
// sees the names that are not valid UTF-8: the callers take valid UTF-8 as UTF-8.
// Pure functions; callable from any thread.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rk::archive {

// The code page, as iconv names it ("CP437", "CP932", "IBM866" ...), in which names are read.
std::string legacy_name_code_page(std::span<const std::string_view> names);

// The names as UTF-8, in order, read in legacy_name_code_page(names); bytes that do not convert
// become U+FFFD.
std::vector<std::string> legacy_names_to_utf8(std::span<const std::string_view> names);

// Code page 437 as UTF-8 (bytes below 0x80 are ASCII).
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace rk::archive
