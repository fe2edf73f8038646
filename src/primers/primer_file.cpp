// Loading the primer file: read it whole, count its records, pick the word
// width from the longest tagged primer, encode every primer and tag, work out
// which tag applies to which primer, and build the reversed copies.
#include "primers/primer_file.hpp"

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/console.hpp"

namespace {

// What a byte of a sequence record is.
enum ByteClass : unsigned char {
  kSkip = 0,        // skipped silently: 0x00-0x3F and the line separators
  kBase = 1,        // A C G T in either case
  kDegenerate = 2,  // the other IUPAC letters in either case
  kUnrecognised = 3 // skipped with a warning, once per (case-folded) byte value
};

constexpr bool is_separator(unsigned char c) {
  // CR, LF and the three bytes of the UTF-8 byte-order mark.
  return c == 0x0D || c == 0x0A || c == 0xEF || c == 0xBB || c == 0xBF;
}

constexpr std::array<unsigned char, 256> make_byte_classes() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; c++) {
    auto b = static_cast<unsigned char>(c);
    if (c < 0x40 || is_separator(b))
      t[c] = kSkip;
    else if (is_degenerate_letter(b))
      t[c] = kDegenerate;
    else if (base_code(b))
      t[c] = kBase;
    else
      t[c] = kUnrecognised;
  }
  return t;
}
constexpr std::array<unsigned char, 256> byteClass = make_byte_classes();

// Bytes already warned about, by case-folded value. Kept for the whole run so
// that each unrecognised byte is reported only once.
std::array<bool, 256> warnedBytes{};

// One record of the text. For a header, [begin, end) is its line after the
// '>'; for a sequence record it runs from the start of its first line to the
// end of its last line. `end` is a separator byte or the size of the text.
struct TextRecord {
  bool header;
  size_t begin, end;
};

size_t skip_separators(const char *text, size_t size, size_t pos) {
  while (pos < size && is_separator(static_cast<unsigned char>(text[pos]))) pos++;
  return pos;
}

size_t line_end(const char *text, size_t size, size_t pos) {
  while (pos < size && !is_separator(static_cast<unsigned char>(text[pos]))) pos++;
  return pos;
}

// Calls f for every record in file order. The walk goes by the size, so zero
// bytes in the text are ordinary bytes; f may write a zero at or before the
// record's `end` (the position after the record is found before f is called).
template <class F>
void for_each_record(const char *text, size_t size, F &&f) {
  size_t pos = skip_separators(text, size, 0);
  while (pos < size) {
    size_t end = line_end(text, size, pos);
    size_t next = skip_separators(text, size, end);
    if (text[pos] == '>') {
      f(TextRecord{true, pos + 1, end});
    } else {
      while (next < size && text[next] != '>') {
        end = line_end(text, size, next);
        next = skip_separators(text, size, end);
      }
      f(TextRecord{false, pos, end});
    }
    pos = next;
  }
}

// The name of a header: leading and trailing blanks removed. A zero byte
// inside the line ends the name there, as it would for any reader of the
// cut name.
struct NameRange {
  size_t begin, end;
};

NameRange header_name(const char *text, const TextRecord &r) {
  size_t b = r.begin;
  while (b < r.end && text[b] == ' ') b++;
  const void *zero = std::memchr(text + b, 0, r.end - b);
  size_t e = zero ? static_cast<size_t>(static_cast<const char *>(zero) - text) : r.end;
  while (e > b && text[e - 1] == ' ') e--;
  return {b, e};
}

constexpr unsigned char fold(unsigned char c) { return c & 0xDF; }

// The tag letter (folded) of a tag name ("tagF"), or -1 for any other name.
int tag_letter(const char *text, const NameRange &n) {
  if (n.end - n.begin != 4 || std::memcmp(text + n.begin, "tag", 3) != 0) return -1;
  return fold(static_cast<unsigned char>(text[n.begin + 3]));
}

long long count_letters(const char *text, const TextRecord &r) {
  long long n = 0;
  for (size_t i = r.begin; i < r.end; i++) {
    unsigned char k = byteClass[static_cast<unsigned char>(text[i])];
    n += (k == kBase || k == kDegenerate);
  }
  return n;
}

void warn_unrecognised(const char *text, const TextRecord &r) {
  for (size_t i = r.begin; i < r.end; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    if (byteClass[c] != kUnrecognised) continue;
    unsigned char f = fold(c);
    if (!warnedBytes[f]) {
      warnedBytes[f] = true;
      std::fprintf(stderr, "Ignoring unrecognised base %c\n", f);
    }
  }
}

int clamp_int(long long v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

void reset(PrimerSet &set) {
  set.narrow = {};
  set.wide = {};
  set.tagIndex = {};
  set.names = {};
  set.fileText.reset();
  set.ruleNames = {};
  set.userNameText.reset();
  set.maxLen = 0;
}

void fail(PrimerSet &set) {
  reset(set);
  set.numPrimers = -1;
}

// The second pass: fills the arrays of width W, which are already sized.
template <class W>
void encode_records(PrimerSet &set, size_t size, int numTags) {
  char *text = set.fileText.get();
  PrimerArrays<W> &arrays = arrays_of<W>(set);
  std::array<int32_t, 256> currentTag;
  currentTag.fill(-1);
  std::array<bool, 256> notFollowed{};
  // A record before the first header has no name: it is loaded as a primer
  // whose name is empty (the zero byte that ends the text).
  const char *noName = text + size;
  const char *currentName = noName;
  int currentTagLetter = -1;
  int numLoaded = 0, tagsLoaded = 0;

  for_each_record(text, size, [&](const TextRecord &r) {
    if (r.header) {
      NameRange n = header_name(text, r);
      currentTagLetter = tag_letter(text, n);
      text[n.end] = 0;
      currentName = text + n.begin;
      return;
    }
    warn_unrecognised(text, r);
    Primer<W> p = encode_primer<W>(text + r.begin, r.end - r.begin);
    text[r.end] = 0;
    if (currentTagLetter >= 0) {
      if (tagsLoaded >= numTags) return;  // cannot happen: both passes classify alike
      int letter = currentTagLetter;
      if (currentTag[letter] < 0) {
        for (int i = 0; i < numLoaded; i++) {
          size_t len = std::strlen(set.names[i]);
          if (len && fold(static_cast<unsigned char>(set.names[i][len - 1])) == letter)
            set.tagIndex[i] = tagsLoaded;
        }
      } else {
        notFollowed[letter] = true;
      }
      currentTag[letter] = tagsLoaded;
      arrays.tags[tagsLoaded++] = p;
    } else {
      if (numLoaded >= set.numPrimers) return;  // cannot happen, as above
      int i = numLoaded++;
      set.names[i] = currentName;
      size_t len = std::strlen(currentName);
      if (len) {
        unsigned char letter = fold(static_cast<unsigned char>(currentName[len - 1]));
        set.tagIndex[i] = currentTag[letter];
        notFollowed[letter] = false;
      } else {
        set.tagIndex[i] = -1;
      }
      arrays.forward[i] = p;
    }
  });

  bool first = true;
  for (int l = 0; l < 256; l++) {
    if (!notFollowed[l]) continue;
    if (first)
      std::fprintf(stderr,
                   "\nWARNING: You have multiple >tag%c sequences\n"
                   "         and the last one does not precede a >...%c primer.\n"
                   "         This probably means you've made a mistake.\n"
                   "         Apart from the first >tag%c, all >tag%c tags will apply to\n"
                   "         >...%c primers AFTER the >tag%c (not before it).\n",
                   l, l, l, l, l, l);
    else
      std::fprintf(stderr, "WARNING: Same applies to >tag%c\n", l);
    first = false;
  }

  for (int i = 0; i < set.numPrimers; i++) arrays.reversed[i] = reverse_primer(arrays.forward[i]);
}

template <class W>
bool allocate_arrays(PrimerSet &set, int numTags) {
  PrimerArrays<W> &arrays = arrays_of<W>(set);
  size_t n = static_cast<size_t>(set.numPrimers);
  if (check_alloc("64-128", __LINE__,
                  {try_resize(arrays.forward, n), try_resize(arrays.reversed, n),
                   try_resize(arrays.tags, static_cast<size_t>(numTags)), try_resize(set.tagIndex, n),
                   try_resize(set.names, n)}))
    return false;
  return true;
}

}  // namespace

std::unique_ptr<char[]> read_whole_file(FILE *stream, size_t &size) {
  size = 0;
  if (!stream) return nullptr;
  std::unique_ptr<char[]> buf;
  bool ok = true;
  // A directory opens as a stream on some systems and may claim any size.
  int fd = fileno(stream);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ok = false;
  off_t end = -1;
  if (ok) ok = fseeko(stream, 0, SEEK_END) == 0;
  if (ok) ok = (end = ftello(stream)) >= 0;
  if (ok) ok = fseeko(stream, 0, SEEK_SET) == 0;
  if (ok) ok = static_cast<unsigned long long>(end) < SIZE_MAX;
  if (ok) {
    size_t n = static_cast<size_t>(end);
    try {
      buf = std::make_unique_for_overwrite<char[]>(n + 1);
    } catch (const std::bad_alloc &) {
      ok = false;
    } catch (const std::length_error &) {
      ok = false;
    }
    if (ok) {
      buf[n] = 0;
      if (n && std::fread(buf.get(), 1, n, stream) != n) ok = false;
      else size = n;
    }
  }
  std::fclose(stream);
  if (!ok) {
    size = 0;
    return nullptr;
  }
  return buf;
}

int check_primer_length(int maxLen) {
  if (maxLen <= 128) return 0;
  std::fprintf(stderr, ">%d-base primers not yet supported\n", 128);
  return -1;
}

int count_primers(const char *text, size_t size, int &maxLen, int &numTags) {
  long long primers = 0, tags = 0;
  long long shortest = LLONG_MAX, longest = 0, longestTag = 0;
  bool tagHeader = false;
  for_each_record(text, size, [&](const TextRecord &r) {
    if (r.header) {
      tagHeader = tag_letter(text, header_name(text, r)) >= 0;
      return;
    }
    long long len = count_letters(text, r);
    if (tagHeader) {
      tags++;
      if (len > longestTag) longestTag = len;
    } else {
      primers++;
      if (len < shortest) shortest = len;
      if (len > longest) longest = len;
    }
  });
  numTags = clamp_int(tags);
  if (primers == 0) {
    std::fputs("No sequences found in this file\n", stderr);
    return -1;
  }
  std::fprintf(stderr, "%d primers + %d tags\nShortest primer length is %d bases; longest is %d\n",
               clamp_int(primers), clamp_int(tags), clamp_int(shortest), clamp_int(longest));
  if (longestTag)
    std::fprintf(stderr, "(max tag length is %d, so max tagged primer length is %d)\n", clamp_int(longestTag),
                 clamp_int(longest + longestTag));
  maxLen = clamp_int(longest + longestTag);
  if (check_primer_length(maxLen)) return -1;
  if (primers > INT_MAX || tags > INT_MAX) {
    // Only a file of gigabytes gets here; its arrays could not be indexed.
    check_alloc("64-128", __LINE__, {false});
    return -1;
  }
  return static_cast<int>(primers);
}

void load_primers(PrimerSet &set, FILE *stream) {
  reset(set);
  set.numPrimers = 0;
  size_t size = 0;
  set.fileText = read_whole_file(stream, size);
  if (!set.fileText) {
    std::fputs("Could not load file\n", stderr);
    fail(set);
    return;
  }
  int maxLen = 0, numTags = 0;
  int n = count_primers(set.fileText.get(), size, maxLen, numTags);
  if (n < 0) {
    fail(set);
    return;
  }
  set.numPrimers = n;
  set.maxLen = maxLen;
  bool ok = is_wide(set) ? allocate_arrays<u128>(set, numTags) : allocate_arrays<uint64_t>(set, numTags);
  if (!ok) {
    fail(set);
    return;
  }
  if (is_wide(set))
    encode_records<u128>(set, size, numTags);
  else
    encode_records<uint64_t>(set, size, numTags);
}

void free_primers(PrimerSet &set) {
  bool failed = set.numPrimers < 0;
  reset(set);
  if (!failed) set.numPrimers = 0;
}
