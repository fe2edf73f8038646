// Reading scheme BEDs and primer tables, recognising the form of a primer
// file, and mapping scheme names onto the grouping and pairing name rule.
#include "primers/scheme_file.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "primers/compressed_input.hpp"
#include "primers/primer_file.hpp"

namespace {

// The lines of a text, without their line ends (LF, CRLF); a byte-order mark
// at the start is dropped.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (stop > pos && text[stop - 1] == '\r') stop--;
    lines.emplace_back(text, pos, stop - pos);
    pos = end + 1;
  }
  return lines;
}

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

bool blank(const std::string &line) { return trim(line).empty(); }

// Lines that carry no row: blank lines, '#' comments and the BED browser's
// "track" and "browser" lines.
bool passed_over(const std::string &line) {
  std::string t = trim(line);
  return t.empty() || t[0] == '#' || t.rfind("track ", 0) == 0 || t.rfind("browser ", 0) == 0;
}

// Fields of a line split at `sep`, trimmed, with surrounding double quotes
// (as spreadsheets write CSV) removed.
std::vector<std::string> split_fields(const std::string &line, char sep) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (true) {
    size_t end = line.find(sep, pos);
    std::string f = trim(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
    fields.push_back(f);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return fields;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct HeaderColumns {
  int name = -1, seq = -1, pool = -1;
};

HeaderColumns header_columns(const std::vector<std::string> &fields) {
  HeaderColumns h;
  for (int i = 0; i < static_cast<int>(fields.size()); i++) {
    std::string f = lower(fields[i]);
    if (h.name < 0 && (f == "name" || f == "primer" || f == "primer_name" || f == "primer name")) h.name = i;
    else if (h.seq < 0 && (f == "seq" || f == "sequence")) h.seq = i;
    else if (h.pool < 0 && f == "pool") h.pool = i;
  }
  return h;
}

char separator_of(const std::string &line) { return line.find('\t') != std::string::npos ? '\t' : ','; }

// A whole decimal number of at most 32 bits.
std::optional<uint32_t> coordinate(const std::string &field) {
  if (field.empty() || field.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

bool is_iupac(unsigned char c) { return c && std::strchr("ACGTBDHKMNRSVWYacgtbdhkmnrsvwy", c); }

class RowError {
 public:
  RowError(const Scheme &s, int line) : scheme_(s), line_(line) {}
  // Checked like printf by the compiler (`this` is the first argument).
  [[gnu::format(printf, 2, 3)]] bool operator()(const char *format, ...) const {
    std::fprintf(stderr, "%s line %d: ", scheme_.path.c_str(), line_);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    return false;
  }

 private:
  const Scheme &scheme_;
  int line_;
};

// The checks every row gets, whatever the form: a name, a sequence with bases
// (when given) and a name not used before. Names are text: a zero byte ends
// one here as it does in a FASTA header, so "\0x" has no name and "a\0x" is a.
bool check_row(const Scheme &scheme, const SchemeRow &row, bool sequenceGiven,
               std::unordered_map<std::string, int> &lineOfName) {
  RowError error(scheme, row.line);
  if (row.name.c_str()[0] == '\0') return error("the primer has no name");
  // A tab or line end in a name would split the rows of every table written
  // from it, and other control bytes are no one's intent.
  if (std::any_of(row.name.begin(), row.name.end(), [](char c) { return (c > 0 && c < 0x20) || c == 0x7F; }))
    return error("the primer name holds a tab, a line end or another control character");
  if (sequenceGiven) {
    if (row.sequence.find('>') != std::string::npos) return error("the sequence of %s holds a '>'", row.name.c_str());
    if (std::none_of(row.sequence.begin(), row.sequence.end(), [](char c) { return is_iupac(c); }))
      return error("the sequence of %s is empty", row.name.c_str());
  }
  if (row.name.size() == 4 && row.name.compare(0, 3, "tag") == 0)
    return error("%s would be a tag; tags are read from FASTA primer files only", row.name.c_str());
  auto [it, fresh] = lineOfName.emplace(row.name.c_str(), row.line);
  if (!fresh) return error("the name %s is used again (first on line %d)", row.name.c_str(), it->second);
  return true;
}

// A pool field whose number is beyond one pool per row (a date such as
// "pool_20210301", or a typo) gives no pool: such a file's pools are not
// used, after a warning naming the first such row. Nothing is sized by them.
void drop_absurd_pools(Scheme &scheme) {
  if (scheme.poolsOfAPanel) return;
  const auto beyond = std::find_if(scheme.rows.begin(), scheme.rows.end(), [&](const SchemeRow &r) {
    return static_cast<size_t>(r.poolNumber) > scheme.rows.size();
  });
  if (beyond == scheme.rows.end()) return;
  std::fprintf(stderr, "%s line %d: the pool %s is beyond one pool per row, so the file's pools are not used\n",
               scheme.path.c_str(), beyond->line, beyond->pool.c_str());
  for (SchemeRow &r : scheme.rows) r.poolNumber = 0;
}

bool parse_bed(const std::vector<std::string> &lines, Scheme &scheme) {
  std::unordered_map<std::string, int> lineOfName;
  bool separatorKnown = false;
  for (size_t l = 0; l < lines.size(); l++) {
    const std::string &line = lines[l];
    if (passed_over(line)) continue;
    const int lineNo = static_cast<int>(l) + 1;
    RowError error(scheme, lineNo);
    if (trim(line)[0] == '>') return error("a FASTA header among the rows of a scheme");
    if (!separatorKnown) {
      scheme.separator = separator_of(line);
      separatorKnown = true;
    }
    std::vector<std::string> f = split_fields(line, scheme.separator);
    if (f.size() < 6)
      return error("too few columns (%d; a scheme row has chrom, start, end, name, pool, strand and may have the sequence)",
                   static_cast<int>(f.size()));
    SchemeRow row;
    row.line = lineNo;
    row.chrom = f[0];
    auto start = coordinate(f[1]), end = coordinate(f[2]);
    if (!start) return error("the start %s is not a number", f[1].c_str());
    if (!end) return error("the end %s is not a number", f[2].c_str());
    if (*start >= *end) return error("the start %u is not before the end %u", *start, *end);
    row.start = *start;
    row.end = *end;
    row.name = f[3];
    row.pool = f[4];
    row.poolNumber = trailing_number(f[4]);
    if (f[5] != "+" && f[5] != "-") return error("unknown strand %s (+ or -)", f[5].c_str());
    row.strand = f[5][0];
    bool sequenceGiven = f.size() >= 7;
    if (sequenceGiven) row.sequence = f[6];
    if (row.chrom.empty()) return error("the chromosome is empty");
    if (!check_row(scheme, row, sequenceGiven, lineOfName)) return false;
    scheme.rows.push_back(std::move(row));
  }
  scheme.poolColumn = 4;
  drop_absurd_pools(scheme);
  return true;
}

bool parse_table(const std::vector<std::string> &lines, Scheme &scheme) {
  std::unordered_map<std::string, int> lineOfName;
  HeaderColumns columns;
  bool haveHeader = false;
  for (size_t l = 0; l < lines.size(); l++) {
    const std::string &line = lines[l];
    if (blank(line) || trim(line)[0] == '#') continue;
    const int lineNo = static_cast<int>(l) + 1;
    RowError error(scheme, lineNo);
    if (trim(line)[0] == '>') return error("a FASTA header among the rows of a primer table");
    if (!haveHeader) {
      scheme.separator = separator_of(line);
      columns = header_columns(split_fields(line, scheme.separator));
      haveHeader = true;
      continue;
    }
    std::vector<std::string> f = split_fields(line, scheme.separator);
    const int needed = std::max({columns.name, columns.seq, columns.pool}) + 1;
    if (static_cast<int>(f.size()) < needed)
      return error("too few columns (%d of the header's %d)", static_cast<int>(f.size()), needed);
    SchemeRow row;
    row.line = lineNo;
    row.name = f[static_cast<size_t>(columns.name)];
    row.sequence = f[static_cast<size_t>(columns.seq)];
    if (columns.pool >= 0) {
      row.pool = f[static_cast<size_t>(columns.pool)];
      row.poolNumber = trailing_number(row.pool);
    }
    if (!check_row(scheme, row, true, lineOfName)) return false;
    scheme.rows.push_back(std::move(row));
  }
  scheme.poolColumn = columns.pool;
  if (scheme.rows.empty()) {
    std::fprintf(stderr, "%s: no primer rows under the header\n", scheme.path.c_str());
    return false;
  }
  drop_absurd_pools(scheme);
  return true;
}

// A scheme name: <stem>_LEFT, <stem>_RIGHT or <stem>_PROBE, then nothing (the
// main primer) or an alternate suffix such as _alt2, _2 or -alt1, whose
// number orders the alternates. A probe is never a main primer.
struct SchemeName {
  std::string stem;
  bool left = false;
  bool probe = false;
  bool suffixed = false;
  long index = 0;
  size_t sideAt = 0, suffixAt = 0;  // where the side and its suffix begin in the name
};

std::optional<SchemeName> scheme_name(const std::string &name) {
  for (const char *side : {"_LEFT", "_RIGHT", "_PROBE"}) {
    size_t len = std::strlen(side);
    size_t at = name.rfind(side);
    while (at != std::string::npos && at > 0) {
      size_t after = at + len;
      if (after == name.size() || name[after] == '_' || name[after] == '-') {
        SchemeName s;
        s.stem = name.substr(0, at);
        s.left = side[1] == 'L';
        s.probe = side[1] == 'P';
        s.suffixed = after != name.size();
        s.sideAt = at + 1;
        s.suffixAt = after;
        size_t digits = name.size();
        while (digits > after && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) digits--;
        if (digits < name.size() && name.size() - digits < 9) s.index = std::stol(name.substr(digits));
        return s;
      }
      if (at == 0) break;
      at = name.rfind(side, at - 1);
    }
  }
  return std::nullopt;
}

// The last characters that alternates take: none ends in F, R or B, so the
// genome check pairs only the main primers.
constexpr const char kAlternateLetters[] = "GHIJKLMNOPQSTUVWXYZACDEghijklmnopqstuvwxyzacde0123456789";

// A rule name as a FASTA header line for the loader: the bytes a header
// cannot hold (line ends, the byte-order mark's bytes, which also occur inside
// UTF-8 letters), blanks at either end (a header drops them) and '%' itself
// are written as %XX, so that no name becomes empty or splits its record. The
// set keeps the names as they are once loaded.
std::string header_safe(const std::string &name) {
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == name.size());
    if (c == '%' || c == 0x0D || c == 0x0A || c == 0xEF || c == 0xBB || c == 0xBF || edgeBlank) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += name[i];
    }
  }
  return out;
}


// Kept pools on the rule names: the rows of one group (rule names equal but
// for the last character, "@N:" prefix aside) take the pool that the first of
// them with a pool gives, rows of the primer file before added rows; each then
// carries that pool as an "@N:" prefix. A row's pool is its "@N:" prefix, or
// with `poolFields` its pool field. A row whose own pool differs stays with
// its group, and says so.
void keep_pools_in_names(const Scheme &scheme, std::vector<std::string> &ruleNames, bool poolFields) {
  const size_t n = scheme.rows.size();
  std::vector<std::string> bare(n);
  std::vector<int32_t> own(n, 0);
  std::unordered_map<std::string, int32_t> poolOfGroup;
  auto key = [&](size_t r) { return bare[r].empty() ? bare[r] : bare[r].substr(0, bare[r].size() - 1); };
  for (size_t r = 0; r < n; r++) {
    own[r] = name_pool(ruleNames[r], &bare[r]);
    if (own[r] == 0 && poolFields) own[r] = scheme.rows[r].poolNumber;
  }
  for (int pass = 0; pass < 2; pass++)
    for (size_t r = 0; r < n; r++)
      if ((scheme.rows[r].source == 0) == (pass == 0) && own[r] > 0) poolOfGroup.emplace(key(r), own[r]);
  for (size_t r = 0; r < n; r++) {
    const auto it = poolOfGroup.find(key(r));
    if (it == poolOfGroup.end()) continue;
    if (own[r] > 0 && own[r] != it->second) {
      const SchemeRow &row = scheme.rows[r];
      std::fprintf(stderr, "%s line %d: %s is given pool %d, its amplicon pool %d: it stays with its amplicon\n",
                   row.source > 0 ? scheme.addedPaths[size_t(row.source - 1)].c_str() : scheme.path.c_str(), row.line,
                   row.name.c_str(), own[r], it->second);
    }
    std::string prefixed(1, '@');
    prefixed.append(std::to_string(it->second)).append(1, ':').append(bare[r]);
    ruleNames[r] = std::move(prefixed);
  }
}

}  // namespace

bool Scheme::has_pools() const {
  return poolColumn >= 0 && !rows.empty() &&
         std::all_of(rows.begin(), rows.end(), [](const SchemeRow &r) { return r.poolNumber > 0; });
}

bool Scheme::needs_sequences() const {
  return std::any_of(rows.begin(), rows.end(), [](const SchemeRow &r) { return r.sequence.empty(); });
}

int32_t name_pool(const std::string &name, std::string *bare) {
  if (bare) *bare = name;
  if (name.size() < 3 || name[0] != '@' || !std::isdigit(static_cast<unsigned char>(name[1]))) return 0;
  size_t colon = 1;
  int64_t number = 0;
  while (colon < name.size() && std::isdigit(static_cast<unsigned char>(name[colon])) && number <= INT32_MAX)
    number = number * 10 + (name[colon++] - '0');
  if (colon >= name.size() || name[colon] != ':' || number < 1 || number > INT32_MAX) return 0;
  if (bare) *bare = name.substr(colon + 1);
  return static_cast<int32_t>(number);
}

int32_t trailing_number(const std::string &field) {
  size_t d = field.size();
  while (d > 0 && std::isdigit(static_cast<unsigned char>(field[d - 1]))) d--;
  if (d == field.size() || field.size() - d > 9) return 0;
  return static_cast<int32_t>(std::stol(field.substr(d)));
}

PrimerFileKind detect_primer_file(const std::string &text) {
  for (const std::string &line : split_lines(text)) {
    // Comments and a BED's track and browser lines say nothing of the form.
    if (passed_over(line)) continue;
    std::string t = trim(line);
    if (t[0] == '>') return PrimerFileKind::Fasta;
    char sep = separator_of(line);
    if (line.find(sep) == std::string::npos) return PrimerFileKind::Fasta;
    HeaderColumns h = header_columns(split_fields(line, sep));
    if (h.name >= 0 && h.seq >= 0) return PrimerFileKind::PrimerTable;
    return PrimerFileKind::SchemeBed;
  }
  return PrimerFileKind::Fasta;
}

bool parse_scheme(const std::string &text, Scheme &scheme) {
  scheme.rows.clear();
  scheme.lines = split_lines(text);
  scheme.kind = detect_primer_file(text);
  if (scheme.kind == PrimerFileKind::PrimerTable) return parse_table(scheme.lines, scheme);
  if (scheme.kind == PrimerFileKind::SchemeBed) return parse_bed(scheme.lines, scheme);
  return false;
}

bool scheme_rule_names(const Scheme &scheme, std::vector<std::string> &ruleNames) {
  const size_t n = scheme.rows.size();
  ruleNames.assign(n, {});
  std::vector<std::optional<SchemeName>> parsed(n);
  // Rows of each amplicon stem, in file order (the map keeps stems sorted, the
  // vectors keep rows in order).
  std::map<std::string, std::vector<size_t>> rowsOfStem;
  for (size_t r = 0; r < n; r++) {
    // As text, up to a zero byte, as the name is shown.
    const std::string name = scheme.rows[r].name.c_str();
    parsed[r] = scheme_name(name);
    if (parsed[r]) rowsOfStem[parsed[r]->stem].push_back(r);
    else ruleNames[r] = name;
  }
  for (const auto &[stem, rows] : rowsOfStem) {
    // The main primer of a side: no suffix before any suffix, then the lowest
    // index, then the first in the file.
    std::optional<size_t> mainLeft, mainRight;
    auto better = [&](size_t a, size_t b) {
      const SchemeName &x = *parsed[a], &y = *parsed[b];
      if (x.suffixed != y.suffixed) return !x.suffixed;
      return x.index < y.index;
    };
    for (size_t r : rows) {
      if (parsed[r]->probe) continue;
      std::optional<size_t> &main = parsed[r]->left ? mainLeft : mainRight;
      if (!main || better(r, *main)) main = r;
    }
    if (!mainRight || !mainLeft) {
      const SchemeRow &row = scheme.rows[rows.front()];
      std::fprintf(stderr, "%s line %d: %s has no %s primer in its amplicon %s\n", scheme.path.c_str(), row.line,
                   row.name.c_str(), mainRight ? "LEFT" : "RIGHT", stem.c_str());
      return false;
    }
    size_t nextLetter = 0;
    for (size_t r : rows) {
      char letter;
      if (r == *mainLeft) letter = 'F';
      else if (r == *mainRight) letter = 'R';
      else if (nextLetter + 1 < sizeof kAlternateLetters) letter = kAlternateLetters[nextLetter++];
      else {
        std::fprintf(stderr, "%s line %d: amplicon %s has more alternate primers than can be told apart (%d)\n",
                     scheme.path.c_str(), scheme.rows[r].line, stem.c_str(), static_cast<int>(sizeof kAlternateLetters) - 1);
        return false;
      }
      ruleNames[r] = stem + "_" + letter;
    }
  }
  return true;
}

void load_scheme_primers(PrimerSet &set, const Scheme &scheme, bool keepPools) {
  std::vector<std::string> ruleNames;
  if (!scheme_rule_names(scheme, ruleNames)) {
    set.numPrimers = -1;
    return;
  }
  // Added primers join the pool an "@N:" prefix gives their group, kept
  // pools or not.
  if (keepPools || !scheme.addedPaths.empty()) keep_pools_in_names(scheme, ruleNames, keepPools);
  // The rows as a FASTA text under their rule names: the loader counts,
  // encodes and reports them as it does any primer file.
  std::string fasta;
  size_t nameBytes = 0;
  for (size_t r = 0; r < scheme.rows.size(); r++) {
    fasta += '>';
    fasta += header_safe(ruleNames[r]);
    fasta += '\n';
    fasta += scheme.rows[r].sequence;
    fasta += '\n';
    nameBytes += scheme.rows[r].name.size() + 1 + ruleNames[r].size() + 1;
  }
  FILE *text = std::tmpfile();
  if (!text || std::fwrite(fasta.data(), 1, fasta.size(), text) != fasta.size()) {
    if (text) std::fclose(text);
    std::fputs("Could not load file\n", stderr);
    set.numPrimers = -1;
    return;
  }
  std::rewind(text);
  load_primers(set, text);
  if (set.numPrimers != static_cast<int32_t>(scheme.rows.size())) {
    if (set.numPrimers >= 0) free_primers(set);
    set.numPrimers = -1;
    return;
  }
  // The users' names and the rule names as they are, not as escaped for the
  // loader's headers.
  set.ruleNames.assign(scheme.rows.size(), nullptr);
  set.userNameText = std::make_unique<char[]>(nameBytes);
  char *p = set.userNameText.get();
  auto keep = [&p](const std::string &name) {
    char *at = p;
    std::memcpy(at, name.c_str(), name.size() + 1);
    p += name.size() + 1;
    return at;
  };
  for (size_t r = 0; r < scheme.rows.size(); r++) {
    set.names[r] = keep(scheme.rows[r].name);
    set.ruleNames[r] = keep(ruleNames[r]);
  }
}

bool scheme_name_parts(const std::string &name, SchemeNameParts &parts) {
  const std::optional<SchemeName> s = scheme_name(name);
  if (!s) return false;
  parts.stem = s->stem;
  parts.side = name.substr(s->sideAt, s->suffixAt - s->sideAt);
  parts.suffix = name.substr(s->suffixAt);
  parts.index = s->index;
  return true;
}

bool parse_fasta_rows(const std::string &text, Scheme &scheme) {
  std::unordered_map<std::string, int> lineOfName;
  const std::vector<std::string> lines = split_lines(text);
  std::optional<SchemeRow> row;
  auto finish = [&]() {
    if (!row) return true;
    if (row->name.size() == 4 && row->name.compare(0, 3, "tag") == 0)
      return RowError(scheme, row->line)("%s is a tag; an added file gives primers only", row->name.c_str());
    if (!check_row(scheme, *row, true, lineOfName)) return false;
    scheme.rows.push_back(std::move(*row));
    row.reset();
    return true;
  };
  for (size_t l = 0; l < lines.size(); l++) {
    const std::string t = trim(lines[l]);
    if (t.empty()) continue;
    if (t[0] == '>') {
      if (!finish()) return false;
      row.emplace();
      row->line = static_cast<int>(l) + 1;
      row->name = trim(t.substr(1));
    } else if (!row) {
      return RowError(scheme, static_cast<int>(l) + 1)("a sequence before the first header");
    } else {
      row->sequence += t;
    }
  }
  if (!finish()) return false;
  if (scheme.rows.empty()) {
    std::fprintf(stderr, "%s: no primers\n", scheme.path.c_str());
    return false;
  }
  scheme.kind = PrimerFileKind::Fasta;
  return true;
}

void load_primer_file(PrimerSet &set, Scheme &scheme, FILE *stream, const char *path, uint64_t limit) {
  scheme = Scheme{};
  scheme.path = path;
  stream = plain_stream(stream, path, true, limit);
  if (!stream) {
    set.numPrimers = -1;
    return;
  }
  // A stream that cannot seek goes to the FASTA loader, which refuses it as before.
  if (std::fseek(stream, 0, SEEK_SET) != 0) {
    load_primers(set, stream);
    return;
  }
  std::string text;
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) text.append(block, got);
  if (std::ferror(stream) || detect_primer_file(text) == PrimerFileKind::Fasta) {
    std::clearerr(stream);
    std::rewind(stream);
    load_primers(set, stream);
    return;
  }
  std::fclose(stream);
  if (!parse_scheme(text, scheme)) {
    set.numPrimers = -1;
    return;
  }
  if (scheme.needs_sequences()) {
    // Every name must still be sound before the reference is read.
    std::vector<std::string> ruleNames;
    set.numPrimers = scheme_rule_names(scheme, ruleNames) ? 0 : -1;
    return;
  }
  load_scheme_primers(set, scheme);
}
