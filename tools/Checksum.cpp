/*
 * Verifies digests three ways: against a typed value, between two files, and against a checksum
 * file. It also lists a folder's files for hashing. A checksum check runs ReadChecksumFile, which
 * opens the file and hands it to ReadChecksumLines. That function cuts the input into lines and
 * passes each one to ParseChecksumLine, which checks the digest's length against the registry.
 * CheckChecksumFile then hashes each entry in turn through CheckEntry. PartOf gives each file a
 * slice of one ProgressThrottle, so progress runs over the bytes of all files, and CompareFiles
 * slices two files the same way. ChecksumSummary and ChecksumWarnings turn the finished report
 * into text.
 */
#include "tools/Checksum.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "tools/Errors.h"
#include "tools/FileHash.h"
#include "tools/Files.h"
#include "tools/Text.h"

#include "crypto/Registry.h"

namespace quelda::tools {
namespace {

bool IsHex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// These are the characters a BSD tag may hold. The hyphen allows spellings such as "SHA-1" and
// "RIPEMD-160", which TagAlgorithm then folds away.
bool IsWordChar(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// "$" and the digits in upper case, when text is an optional "$" and exactly
// digits hexadecimal digits.
std::optional<std::string> DigestOf(std::string_view text, std::size_t digits) {
  // The "$" is stripped before counting, so "$0a1b" and "0A1B" both give "$0A1B" when digits is 4.
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  // When digits is 0 the algorithm is unknown, and this test refuses even an empty text that would
  // otherwise match it.
  if (digits == 0 || text.size() != digits || !std::all_of(text.begin(), text.end(), IsHex))
    return std::nullopt;
  std::string digest = "$";
  for (char c : text) digest += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  return digest;
}

// The algorithm a BSD tag names ("SHA1", "RIPEMD160", "HAVAL"; case and
// hyphens ignored), empty for any other tag.
std::string_view TagAlgorithm(std::string_view tag) {
  // The tag is upper-cased with its hyphens dropped, so "sha-1", "Sha1" and "SHA1" all give the
  // key "SHA1". The returned names are the ones later passed to crypto::MakeHash.
  std::string key;
  for (char c : tag)
    if (c != '-') key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (key == "SHA1") return "SHA1";
  if (key == "RIPEMD160") return "RipeMD-160";
  if (key == "HAVAL") return "Haval";
  return {};
}

// A name of an escaped line with "\\", "\n" and "\r" undone; nullopt for any
// other backslash sequence.
std::optional<std::string> Unescaped(std::string_view name) {
  std::string s;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      s += name[i];
      continue;
    }
    // A backslash at the very end has nothing to escape, so the whole name is rejected.
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\': s += '\\'; break;
      case 'n': s += '\n'; break;
      case 'r': s += '\r'; break;
      default: return std::nullopt;
    }
  }
  return s;
}

std::uint64_t SizeOf(const std::string& path) noexcept {
  struct stat st {};
  // A missing path or one that is not a regular file counts 0 bytes. Such a path only shrinks the
  // progress total, and hashing reports its actual error.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A job control for one part of a longer run: its progress is reported to
// throttle as base + done out of total.
JobControl PartOf(const JobControl& control, ProgressThrottle& throttle, std::uint64_t base,
                  std::uint64_t total) {
  // The part shares the caller's stop request but gets a fresh progress callback.
  JobControl part{control.stop, {}};
  // The callback captures the throttle by reference, so the throttle must outlive every use of the
  // part. The inner total is ignored for the whole run's total: with base 100 and total 300, an
  // inner report of 50 becomes Report(150, 300).
  if (control.progress)
    part.progress = [&throttle, base, total](std::uint64_t done, std::uint64_t) {
      throttle.Report(base + done, total);
    };
  return part;
}

}  // namespace

std::size_t DigestDigits(std::string_view algorithm) {
  const auto hash = crypto::MakeHash(algorithm);
  // HashSize is taken in bits, four per hex digit: 160 gives 40 digits.
  return hash ? static_cast<std::size_t>(hash->HashSize() / 4) : 0;
}

Result<std::string> ParseExpectedDigest(std::string_view algorithm, std::string_view text) {
  // This check comes first, so a nonzero count guarantees that the MakeHash call in the refusal
  // text below returns an object.
  const std::size_t digits = DigestDigits(algorithm);
  if (digits == 0) return Outcome::Refused(Status::kRefused, "未知的哈希算法：" + std::string(algorithm));
  text = TrimBlanks(text);
  if (text.empty()) return Outcome::Refused(Status::kRefused, std::string(kNoExpectedDigest));
  std::optional<std::string> digest = DigestOf(text, digits);
  if (!digest)
    return Outcome::Refused(Status::kRefused,
                            "期望值不是有效的 " + std::string(crypto::MakeHash(algorithm)->Algorithm()) +
                                " 哈希值：应为 " + std::to_string(digits) + " 位十六进制数字");
  return {Outcome::Done(), std::move(*digest)};
}

Result<Comparison> CompareFiles(std::string_view algorithm, const std::string& first,
                                const std::string& second, const JobControl& control) {
  if (first.empty()) return Outcome::Refused(Status::kNoInputName, "请指定输入文件名");
  if (second.empty()) return Outcome::Refused(Status::kNoInputName, std::string(kNoOtherName));
  ProgressThrottle throttle(control.progress);
  // Both sizes are taken before hashing, so the total is known from the start. The second file's
  // progress begins at firstSize.
  const std::uint64_t firstSize = SizeOf(first);
  const std::uint64_t total = firstSize + SizeOf(second);
  Result<std::string> a = HashFile(algorithm, first, PartOf(control, throttle, 0, total));
  if (!a.Ok()) return Outcome(std::move(a));
  Result<std::string> b = HashFile(algorithm, second, PartOf(control, throttle, firstSize, total));
  // The generic open refusal is replaced here so that the message names the second file rather
  // than the first.
  if (b.status == Status::kCannotOpenInput)
    return Outcome::Refused(Status::kCannotOpenInput, std::string(kCannotOpenOther));
  if (!b.Ok()) return Outcome(std::move(b));
  return {Outcome::Done(), Comparison{std::move(a.value), std::move(b.value)}};
}

ChecksumLine ParseChecksumLine(std::string_view line, std::string_view algorithm) {
  ChecksumLine result;
  // Only one carriage return is dropped, the one a CR LF ending leaves. It is dropped before the
  // blank strip, so a blank line ending in CR is still skipped.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  if (line.empty() || line.front() == '#') {
    result.kind = ChecksumLine::Kind::kSkipped;
    return result;
  }
  // The escape mark is looked for only after leading blanks, and it is removed before the form is
  // decided.
  const bool escaped = line.front() == '\\';
  if (escaped) line.remove_prefix(1);

  std::string_view name, digestText;
  std::string_view lineAlgorithm = algorithm;
  // Example: "SHA1 (a.txt) = 0a…" gives the word "SHA1", which contains non-hex letters, so the
  // line is tagged. In "0123abcd  (x)", " (" is found at the second blank, the word "0123abcd "
  // holds a blank, and the line is read untagged. An all-hex word is always read as a digest.
  const std::size_t paren = line.find(" (");
  const std::string_view word = line.substr(0, paren == std::string_view::npos ? 0 : paren);
  if (!word.empty() && std::all_of(word.begin(), word.end(), IsWordChar) &&
      !std::all_of(word.begin(), word.end(), IsHex)) {
    // TAG (NAME) = HEX; the name ends at the last ")".
    lineAlgorithm = TagAlgorithm(word);
    // A tag outside the three known ones leaves the result at its default, kMalformed, as does
    // every early return below.
    if (lineAlgorithm.empty()) return result;
    std::string_view rest = line.substr(paren + 2);
    // Taking the last ")" lets names hold parentheses: "SHA1 (a)b) = …" names "a)b".
    const std::size_t close = rest.rfind(')');
    if (close == std::string_view::npos) return result;
    name = rest.substr(0, close);
    rest.remove_prefix(close + 1);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return result;
    rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    digestText = rest;
  } else {
    // [$]HEX, a blank, then a blank or "*" (binary mode), then NAME.
    std::size_t i = !line.empty() && line.front() == '$' ? 1 : 0;
    while (i < line.size() && IsHex(line[i])) ++i;
    digestText = line.substr(0, i);
    // Example: in "$AB  x" the scan stops at index 3, so the digest text is "$AB" and the name is
    // "x". In "AB *x" the "*" marks binary mode. A blank inside the name is kept.
    if (i + 2 > line.size() || !IsBlank(line[i]) || (line[i + 1] != ' ' && line[i + 1] != '*')) return result;
    name = line.substr(i + 2);
  }
  // The digest length is checked against the line's own algorithm, which for a tagged line can
  // differ from the one asked for. An unknown algorithm gives 0 digits and a malformed line.
  std::optional<std::string> digest = DigestOf(digestText, DigestDigits(lineAlgorithm));
  if (!digest || name.empty()) return result;
  std::optional<std::string> path = escaped ? Unescaped(name) : std::string(name);
  if (!path) return result;
  result.kind = ChecksumLine::Kind::kEntry;
  // MakeHash cannot return null here, because the digest passed a nonzero digit count. The
  // canonical name it gives is what HashFile is later called with.
  result.entry = {std::string(crypto::MakeHash(lineAlgorithm)->Algorithm()), std::move(*digest),
                  std::move(*path), (escaped ? "\\" : "") + std::string(name)};
  return result;
}

std::string ChecksumLineOf(std::string_view digest, std::string_view name) {
  // Escaping is decided once for the whole name. Every backslash in it is therefore doubled, and a
  // name like "a<LF>b" becomes "\<digest>  a\nb", which Unescaped turns back into the name.
  const bool escape = name.find_first_of("\\\n\r") != std::string_view::npos;
  std::string line = escape ? "\\" : "";
  line.append(digest).append("  ");
  for (char c : name) {
    if (escape && c == '\\') {
      line += "\\\\";
    } else if (escape && c == '\n') {
      line += "\\n";
    } else if (escape && c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line;
}

Result<ChecksumList> ReadChecksumFile(std::string_view algorithm, const std::string& checksumFile) {
  try {
    if (checksumFile.empty()) return Outcome::Refused(Status::kNoInputName, std::string(kNoChecksumName));
    if (DigestDigits(algorithm) == 0)
      return Outcome::Refused(Status::kRefused, "未知的哈希算法：" + std::string(algorithm));
    File in;
    try {
      in = File::OpenRead(checksumFile);
    } catch (const IoError&) {
      // Only an open failure gets this refusal. Errors raised while reading fall to the outer
      // catch.
      return Outcome::Refused(Status::kCannotOpenInput, std::string(kCannotOpenChecksum));
    }
    return ReadChecksumLines(algorithm, in, FolderPart(checksumFile));
  } catch (...) {
    return FailureOfCurrentException();
  }
}

Result<ChecksumList> ReadChecksumLines(std::string_view algorithm, File& in, std::string_view folder) {
  try {
    if (DigestDigits(algorithm) == 0)
      return Outcome::Refused(Status::kRefused, "未知的哈希算法：" + std::string(algorithm));
    ChecksumList list;
    bool first = true;
    auto take = [&](std::string_view text) {
      // A byte-order mark, as editors on Windows write one, opens no line.
      if (first && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      first = false;
      ChecksumLine line = ParseChecksumLine(text, algorithm);
      if (line.kind == ChecksumLine::Kind::kMalformed) {
        // A malformed line is re-read with every registry hash of another digit length, until one
        // fits. A hash of the same length would read the line exactly as the chosen one did, so it
        // is not tried.
        ++list.malformed;
        for (const crypto::HashEntry& other : crypto::Hashes())
          if (!list.anotherHashFits && DigestDigits(other.name) != DigestDigits(algorithm))
            list.anotherHashFits = ParseChecksumLine(text, other.name).kind == ChecksumLine::Kind::kEntry;
      }
      if (line.kind != ChecksumLine::Kind::kEntry) return;
      // ParseChecksumLine never yields an empty path, because a non-empty name unescapes to at
      // least one character, so front() is always valid. Absolute names are kept and all others
      // are put under folder.
      if (line.entry.path.front() != '/') line.entry.path.insert(0, folder);
      list.entries.push_back(std::move(line.entry));
    };
    // A line longer than any name can make is malformed; it is skipped to
    // its end rather than held, so a file of another kind costs no memory.
    constexpr std::size_t kLongestLine = 64 * 1024;
    std::string pending;
    bool overlong = false;
    char buffer[65536];
    for (;;) {
      const std::size_t n = in.Read(buffer, sizeof buffer);
      if (n == 0) break;
      pending.append(buffer, n);
      std::size_t start = 0;
      // The first line feed after an overlong line ends that line. Its remaining text is skipped
      // and the flag is cleared, so the line counts as malformed only once, through the check
      // below.
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        if (!overlong) take(std::string_view(pending).substr(start, end - start));
        overlong = false;
      }
      pending.erase(0, start);
      // Example: a 100 KiB line with no line feed exceeds the limit after the second 64 KiB read.
      // It is counted once and then dropped read by read until its line feed comes.
      if (pending.size() > kLongestLine) {
        if (!overlong) ++list.malformed;
        overlong = true;
        pending.clear();
      }
    }
    // A last line without a final line feed is still taken.
    if (!pending.empty() && !overlong) take(pending);
    return {Outcome::Done(), std::move(list)};
  } catch (...) {
    return FailureOfCurrentException();
  }
}

std::optional<CheckedFile> CheckEntry(const ChecksumEntry& entry, const JobControl& control) {
  // A name in a checksum file may be anybody's: a pipe nobody writes to, or
  // a device without end such as /dev/zero, would never let the check end.
  struct stat st {};
  // stat follows symbolic links, so a link to a pipe or a device is caught here as well. A path
  // stat cannot read, or a folder, goes on to HashFile, which reports the failure.
  if (::stat(entry.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return CheckedFile{entry.shown, FileVerdict::kUnreadable, std::string(kNotARegularFile)};
  const Result<std::string> r = HashFile(entry.algorithm, entry.path, control);
  // A stop yields no verdict, so the caller can end the run without a half-checked file.
  if (r.Cancelled()) return std::nullopt;
  if (!r.Ok()) return CheckedFile{entry.shown, FileVerdict::kUnreadable, r.text};
  // The digest is compared as text with the entry's "$"-and-upper-case form.
  return CheckedFile{entry.shown, r.value == entry.digest ? FileVerdict::kOk : FileVerdict::kFailed, {}};
}

std::string CheckLineOf(const CheckedFile& file) {
  switch (file.verdict) {
    case FileVerdict::kOk: return file.shown + ": OK";
    case FileVerdict::kFailed: return file.shown + ": FAILED";
    case FileVerdict::kUnreadable: break;
  }
  // kUnreadable, and any value outside the three names, falls through to this line.
  return file.shown + ": FAILED open or read";
}

std::size_t ChecksumReport::Count(FileVerdict verdict) const noexcept {
  return static_cast<std::size_t>(std::count_if(
      files.begin(), files.end(), [verdict](const CheckedFile& f) { return f.verdict == verdict; }));
}

bool ChecksumReport::Passed() const noexcept {
  // An empty list does not pass, so a file with no usable lines is never reported as verified.
  return !files.empty() && Count(FileVerdict::kOk) == files.size();
}

Result<ChecksumReport> CheckChecksumFile(std::string_view algorithm, const std::string& checksumFile,
                                         const JobControl& control,
                                         const std::function<void(const CheckedFile&)>& onFile) {
  try {
    Result<ChecksumList> list = ReadChecksumFile(algorithm, checksumFile);
    if (!list.Ok()) return Outcome(std::move(list));
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    // Sizes are measured before any hashing. Each file's slice of progress then starts at the sum
    // of the sizes listed before it, not at the bytes actually read.
    for (const ChecksumEntry& e : list.value.entries) total += sizes.emplace_back(SizeOf(e.path));
    ProgressThrottle throttle(control.progress);
    Result<ChecksumReport> report{Outcome::Done(),
                                  ChecksumReport{{}, list.value.malformed, list.value.anotherHashFits}};
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < list.value.entries.size(); ++i) {
      std::optional<CheckedFile> file =
          CheckEntry(list.value.entries[i], PartOf(control, throttle, done, total));
      if (!file) {
        // Only the Outcome part is replaced, so value keeps the files checked before the stop.
        static_cast<Outcome&>(report) = Outcome::Stopped();
        return report;
      }
      done += sizes[i];
      if (onFile) onFile(*file);
      report.value.files.push_back(std::move(*file));
    }
    // The final report brings progress to the full total even when files were unreadable or
    // shorter than their measured size.
    throttle.Report(total, total);
    return report;
  } catch (...) {
    return FailureOfCurrentException();
  }
}

std::string ChecksumSummary(const ChecksumReport& report) {
  std::string text;
  if (report.files.empty() && report.anotherHashFits)
    return std::string(kNoChecksumLines) + "，请检查所选的算法";
  if (report.files.empty()) {
    text = kNoChecksumLines;
  } else {
    const std::size_t bad = report.files.size() - report.Count(FileVerdict::kOk);
    // Example: 3 files with 1 not OK give "3 个文件中 1 个未通过校验". Unreadable files count as not OK.
    text = bad == 0
               ? std::to_string(report.files.size()) + " 个文件全部通过校验"
               : std::to_string(report.files.size()) + " 个文件中 " + std::to_string(bad) + " 个未通过校验";
  }
  if (report.malformed != 0) text += "，" + std::to_string(report.malformed) + " 行格式不正确";
  return text;
}

std::vector<std::string> ChecksumWarnings(const ChecksumReport& report) {
  std::vector<std::string> lines;
  // The warnings follow sha1sum -c's order: malformed lines, then unreadable files, then
  // mismatches. Each is added only when its count is nonzero.
  if (report.malformed != 0) lines.push_back("警告：" + std::to_string(report.malformed) + " 行格式不正确");
  if (const std::size_t n = report.Count(FileVerdict::kUnreadable); n != 0)
    lines.push_back("警告：" + std::to_string(n) + " 个列出的文件无法读取");
  if (const std::size_t n = report.Count(FileVerdict::kFailed); n != 0)
    lines.push_back("警告：" + std::to_string(n) + " 个计算出的校验和不匹配");
  return lines;
}

Result<FolderListing> ListFilesBelow(const std::string& folder, const JobControl& control) {
  try {
    struct Closer {
      void operator()(DIR* d) const noexcept { ::closedir(d); }
    };
    FolderListing listing;
    // This is a stack of folders still to read, taken depth-first. The order of visits does not
    // matter, because the results are sorted at the end.
    std::vector<std::string> pending{folder};
    bool top = true;
    while (!pending.empty()) {
      if (control.StopRequested()) return Outcome::Stopped();
      const std::string dir = std::move(pending.back());
      pending.pop_back();
      const std::unique_ptr<DIR, Closer> d(::opendir(dir.c_str()));
      if (!d) {
        const std::string error = dir + ": " + ErrnoErrorText(errno);
        // Only the folder given can refuse the whole listing. Once it has opened, unreadable
        // folders below it are collected as errors and the walk goes on.
        if (top) return Outcome::Refused(Status::kCannotOpenInput, error);
        listing.errors.push_back(error);
        continue;
      }
      top = false;
      // No slash is added to a folder that already ends in one, so "a/" gives "a/x" and not
      // "a//x".
      const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
      // errno is reset before every readdir, because a null return means either the end or an
      // error, and only errno tells them apart.
      errno = 0;
      while (const dirent* e = ::readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = prefix + std::string(name);
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st {};
          // lstat does not follow links, so a link is never taken for what it points to. An entry
          // that cannot be read this way is skipped.
          if (::lstat(path.c_str(), &st) != 0) continue;
          // Anything neither regular nor a folder is marked as a link, which the tests below leave
          // out.
          type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG)
          listing.files.push_back(std::move(path));
        else if (type == DT_DIR)
          pending.push_back(std::move(path));
        errno = 0;
      }
      if (errno != 0) listing.errors.push_back(dir + ": " + ErrnoErrorText(errno));
    }
    // Sorting makes the output byte-ordered and independent of the directory order and the stack.
    std::sort(listing.files.begin(), listing.files.end());
    std::sort(listing.errors.begin(), listing.errors.end());
    return {Outcome::Done(), std::move(listing)};
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace quelda::tools
