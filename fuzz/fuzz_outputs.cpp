// Fuzz target: every table output, the JSON summary and the visual report of
// a whole batch run, for primers whose names and pool fields are the fuzzer's
// bytes. The input is six setting bytes, then one piece per amplicon (pieces
// split at 0xFF, at most 12): a piece is a name stem, and after a 0xFE its
// pool field. The primers are cut from a random genome made here (their 3'
// ends self-complementary, so that they bond) and written as FASTA, a primer
// table (TSV or CSV, quoted or not) or a scheme BED of 7 or 6 columns (the
// 6-column form takes its sequences from the genome), plain or gzip; the
// genome goes along as FASTA (line ends, a byte-order mark, lower case, line
// widths) or .2bit (either byte order, sizes damaged or cut short). After
// the run: the status is 0 or 1; every output is whole or absent, and all of
// them are there after status 0; every TSV and BED line has its table's
// number of fields; the scheme written back is the scheme read, but for the
// pools; the summary is JSON in valid UTF-8; no name gets into the report
// unescaped; no temporary file is left.
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch_harness.hpp"
#include "fuzz_support.hpp"

namespace {

const char *scratchDir = nullptr;

enum Form { Fasta, TableTsv, TableCsv, Bed7, Bed6 };

// What the six setting bytes choose.
struct Settings {
  Form form;
  bool gzip, genome, twoBit, deltaG, duplex;
  int pools;  // 0: none, -1: the suggestion, else the count
  const char *memory;  // --memory= value, or null
  bool twoThreads, printBonds, suggest;
  const char *lineEnd;  // of the genome's FASTA lines
  bool genomeBom, lowerCase;
  size_t width;  // of the genome's FASTA lines; 0: one line
  int damage;    // of the .2bit: 0 none, 1 a size beyond the data, 2 cut short
  bool bigEndian;
  bool quoted, comments, primerCrlf, primerBom;
  const char *chrom;
  bool counts, mismatch, balance;
  uint32_t seed;
};

Settings read_settings(const uint8_t *b) {
  static const Form forms[] = {Fasta, TableTsv, TableCsv, Bed7, Bed6, Bed6, Bed7, Fasta};
  static const char *memories[] = {"0.0000001", "0.000002", "0.00001", "0.0001"};
  static const char *lineEnds[] = {"\n", "\r\n", "\n\n", "\r\n\r\n"};
  static const size_t widths[] = {0, 60, 7, 1};
  // Sequence names as a .2bit may hold them (a FASTA genome's name ends at
  // the first blank).
  static const char *chroms[] = {"chr1", "MN908947.3", "c<h>r&'1\"", "chr\xC3\x28\xFF",
                                 "chr\t1",  "chr 1",      "\001c\x7F", "chr1%s|"};
  Settings s;
  s.form = forms[b[0] & 7];
  s.gzip = b[0] & 8;
  s.genome = (b[0] & 16) || s.form == Bed6;
  s.twoBit = b[0] & 32;
  s.deltaG = b[0] & 64;
  s.duplex = b[0] & 128;
  const int poolChoice = b[1] & 3;
  s.pools = poolChoice == 3 ? -1 : poolChoice == 0 ? 0 : poolChoice + 1;
  s.memory = (b[1] & 4) ? memories[(b[1] >> 3) & 3] : nullptr;
  s.twoThreads = b[1] & 32;
  s.printBonds = b[1] & 64;
  s.suggest = b[1] & 128;
  s.lineEnd = lineEnds[b[2] & 3];
  s.genomeBom = b[2] & 4;
  s.lowerCase = b[2] & 8;
  s.width = widths[(b[2] >> 4) & 3];
  s.damage = (b[2] & 64) ? 1 + (b[5] >> 7) : 0;
  s.bigEndian = b[2] & 128;
  s.quoted = b[4] & 1;
  s.comments = b[4] & 2;
  s.primerCrlf = b[4] & 4;
  s.primerBom = b[4] & 8;
  s.chrom = chroms[(b[4] >> 4) & 7];
  s.counts = b[5] & 1;
  s.mismatch = b[5] & 2;
  s.balance = b[5] & 4;
  s.seed = b[3];
  return s;
}

struct Amplicon {
  std::string stem;  // the fuzzer's bytes
  std::string pool;  // the pool field as written
  uint32_t start, end;
  std::string left, right;  // sequences, 5' to 3'
};

std::string reverse_complement(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return r;
}

// The genome's bases and the amplicons on it: 120 bases each, 140 apart, both
// primers ending in GAATTC (its own reverse complement).
std::string lay_out(std::vector<Amplicon> &amplicons, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string genome(40 + 140 * amplicons.size(), 'A');
  for (char &c : genome) c = "ACGT"[rng() & 3];
  for (size_t a = 0; a < amplicons.size(); a++) {
    Amplicon &amp = amplicons[a];
    amp.start = static_cast<uint32_t>(20 + 140 * a);
    amp.end = amp.start + 120;
    genome.replace(amp.start + 14, 6, "GAATTC");
    genome.replace(amp.end - 20, 6, "GAATTC");
    amp.left = genome.substr(amp.start, 20);
    amp.right = reverse_complement(genome.substr(amp.end - 20, 20));
  }
  return genome;
}

// The primer names: the stem, the amplicon's number and the side, as each
// form pairs them.
std::string primer_name(const Settings &s, const Amplicon &a, size_t k, bool left) {
  const std::string base = a.stem + "_" + std::to_string(k + 1) + "_";
  if (s.form == Fasta) return base + (left ? "F" : "R");
  return base + (left ? "LEFT" : "RIGHT");
}

std::string pool_field(const Amplicon &a, size_t k) { return a.pool.empty() ? std::to_string(k % 2 + 1) : a.pool; }

// The primer file's text in the chosen form.
std::string primer_text(const Settings &s, const std::vector<Amplicon> &amplicons) {
  const std::string eol = s.primerCrlf ? "\r\n" : "\n";
  const char sep = s.form == TableCsv ? ',' : '\t';
  auto quote = [&](const std::string &field) { return s.quoted ? "\"" + field + "\"" : field; };
  std::string text = s.primerBom ? "\xEF\xBB\xBF" : "";
  if (s.comments) text += s.form == Fasta ? "" : "# hostile names" + eol + (s.form >= Bed7 ? "track name=x" + eol : "");
  if (s.form == TableTsv || s.form == TableCsv)
    text += quote("Primer Name") + sep + quote("Sequence") + sep + quote("Pool") + eol;
  for (size_t k = 0; k < amplicons.size(); k++) {
    const Amplicon &a = amplicons[k];
    for (bool left : {true, false}) {
      const std::string name = primer_name(s, a, k, left), seq = left ? a.left : a.right;
      switch (s.form) {
        case Fasta:
          text += ">" + name + eol + seq + eol;
          break;
        case TableTsv:
        case TableCsv:
          text += quote(name) + sep + seq + sep + quote(pool_field(a, k)) + eol;
          break;
        case Bed7:
        case Bed6: {
          const uint32_t from = left ? a.start : a.end - 20;
          text += std::string(s.chrom) + "\t" + std::to_string(from) + "\t" + std::to_string(from + 20) + "\t" + name +
                  "\t" + pool_field(a, k) + "\t" + (left ? "+" : "-") + (s.form == Bed7 ? "\t" + seq : "") + eol;
          break;
        }
      }
    }
  }
  return text;
}

std::string genome_bytes(const Settings &s, const std::string &bases) {
  if (s.twoBit) {
    std::string bytes = two_bit_file({{s.chrom, bases}}, s.bigEndian);
    if (s.damage == 1) {
      // The sequence's size, first in its record after the 16-byte header
      // and the index, says more bases than the file holds.
      const size_t at = 16 + 1 + std::strlen(s.chrom) + 4 + (s.bigEndian ? 3 : 0);
      bytes[at] = static_cast<char>(bytes[at] + 7);
    } else if (s.damage == 2) {
      bytes.resize(bytes.size() * 2 / 3);
    }
    return bytes;
  }
  std::string text = s.genomeBom ? "\xEF\xBB\xBF" : "";
  text += ">" + std::string(s.chrom) + " a genome" + s.lineEnd;
  const size_t width = s.width ? s.width : bases.size();
  for (size_t i = 0; i < bases.size(); i += width) {
    std::string line = bases.substr(i, width);
    if (s.lowerCase) std::transform(line.begin(), line.end(), line.begin(), ::tolower);
    text += line + s.lineEnd;
  }
  return text;
}

bool read_file(const char *name, std::string &text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> fields_of(const std::string &line, char sep) {
  std::vector<std::string> fields;
  size_t pos = 0;
  for (;;) {
    const size_t end = line.find(sep, pos);
    fields.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) return fields;
    pos = end + 1;
  }
}

// A table is whole lines, each with `fields` tab-separated fields (0: as
// many as the first line has).
void check_table(const std::string &text, size_t fields, const char *what) {
  require(text.empty() || text.back() == '\n', what);
  for (const std::string &line : lines_of(text)) {
    if (!fields) fields = fields_of(line, '\t').size();
    require(fields_of(line, '\t').size() == fields, what);
  }
}

bool valid_utf8(const std::string &text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2 : (c & 0xF0) == 0xE0 ? 3 :
                                 (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    uint32_t code = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = code << 6 | (d & 0x3F);
    }
    if ((n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += n;
  }
  return true;
}

// The lines of the primer file as the scheme reader takes them: the
// byte-order mark dropped, CRLF and LF ends.
std::vector<std::string> scheme_lines(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::string> lines = lines_of(text);
  for (std::string &line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

// The scheme written back holds the lines read, field for field, but for the
// pool (column 5) of the rows.
void check_scheme_out(const std::string &written, const std::string &read) {
  require(written.empty() || written.back() == '\n', "the scheme written back ends with a whole line");
  const std::vector<std::string> out = lines_of(written), in = scheme_lines(read);
  require(out.size() == in.size(), "the scheme written back has every line of the scheme read");
  for (size_t l = 0; l < in.size(); l++) {
    const std::vector<std::string> a = fields_of(out[l], '\t'), b = fields_of(in[l], '\t');
    require(a.size() == b.size(), "each line of the scheme written back has the fields of the line read");
    for (size_t f = 0; f < a.size(); f++)
      require(f == 4 || a[f] == b[f], "the scheme written back changes only the pools");
  }
}

// A name that reached the report unescaped: the bytes of a name from its
// first '<' up to the amplicon's number, where no reader of the primer file
// has changed them (blanks, quotes, separators and control bytes end a
// stretch), found as they are in the page.
void check_report(const std::string &page, const std::vector<Amplicon> &amplicons) {
  require(page.size() >= 15 && page.compare(page.size() - 15, 15, "</body></html>\n") == 0,
          "the report is a whole page");
  for (size_t k = 0; k < amplicons.size(); k++) {
    const std::string name = amplicons[k].stem + "_" + std::to_string(k + 1) + "_";
    size_t from = name.size();
    while (from > 0) {
      const auto c = static_cast<unsigned char>(name[from - 1]);
      if (c <= 0x20 || c == 0x7F || c == '"' || c == ',' || c == 0xEF || c == 0xBB || c == 0xBF) break;
      from--;
    }
    const size_t lt = name.find('<', from);
    if (lt != std::string::npos) require(page.find(name.substr(lt)) == std::string::npos, "a name unescaped in the report");
  }
}

// Removes every file of the scratch folder; true when none was a temporary
// file of the run.
bool clear_scratch() {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(".")) files.push_back(entry.path());
  bool clean = true;
  for (const std::filesystem::path &file : files) {
    if (file.filename().string().rfind(".ambrel-", 0) == 0) clean = false;
    std::filesystem::remove_all(file);
  }
  return clean;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  scratchDir = make_scratch_folder("outputs");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  const Settings s = read_settings(data);
  std::vector<Amplicon> amplicons(1);
  for (size_t i = 6; i < size; i++) {
    const char c = static_cast<char>(data[i]);
    if (data[i] == 0xFF) {
      if (amplicons.size() == 12) break;
      amplicons.emplace_back();
    } else if (data[i] == 0xFE && amplicons.back().pool.empty()) {
      amplicons.back().pool.push_back('\0');  // marks the pool field begun
    } else if (!amplicons.back().pool.empty()) {
      amplicons.back().pool.push_back(c);
    } else {
      amplicons.back().stem.push_back(c);
    }
  }
  for (Amplicon &a : amplicons)
    if (!a.pool.empty()) a.pool.erase(0, 1);
  const std::string bases = lay_out(amplicons, s.seed);
  const std::string primers = primer_text(s, amplicons);

  const int home = open(".", O_RDONLY | O_DIRECTORY);
  require(home >= 0 && chdir(scratchDir) == 0, "into the scratch directory");
  write_file("p.txt", s.gzip ? gzip_member(primers) : primers);
  std::vector<std::string> args = {"ambrel"};
  if (s.memory) args.push_back(std::string("--memory=") + s.memory);
  if (s.counts) args.push_back("--counts");
  if (s.deltaG) {
    args.push_back("--dg");
    if (s.duplex) args.push_back("--dg-model=duplex");
  }
  if (s.printBonds) args.push_back("--print-bonds=" + std::to_string(s.seed % 8));
  if (s.suggest) args.push_back("--suggest-pools");
  if (s.pools == -1) args.push_back("--pools");
  if (s.pools > 0) args.push_back("--pools=" + std::to_string(s.pools));
  if (s.balance) args.push_back("--balance");
  if (s.genome) {
    const std::string name = s.twoBit ? "g.2bit" : "g.fa";
    write_file(name, genome_bytes(s, bases));
    args.push_back("--genome=" + name);
    if (s.mismatch) args.push_back("--mismatches=1");
  }
  const bool bed = s.form == Bed7 || s.form == Bed6;
  for (const char *table : {"--pool-table=pools.tsv", "--amplicons-bed=amplicons.bed", "--bonds-table=bonds.tsv",
                            "--summary-json=summary.json", "--report=report.html"})
    args.push_back(table);
  if (bed) args.push_back("--scheme-out=scheme.bed");
  args.push_back("--seedless");
  args.push_back("p.txt");
  omp_set_num_threads(s.twoThreads ? 2 : 1);

  const int status = run_batch_in_process(args);

  // Each output is whole or absent; after status 0 every one is there.
  std::string text;
  const bool finished = status == 0;
  if (read_file("pools.tsv", text)) {
    require(text.rfind("name\tsequence\tgroup\tamplicon\tpool\tfixed\n", 0) == 0, "the pool table's header");
    check_table(text, 6, "every line of the pool table has its 6 fields");
  } else {
    require(!finished, "the pool table after status 0");
  }
  if (read_file("bonds.tsv", text)) {
    require(text.rfind("primer1\tprimer2\t", 0) == 0, "the bonds table's header");
    check_table(text, 6, "every line of the bonds table has its 6 fields");
  } else {
    require(!finished, "the bonds table after status 0");
  }
  if (read_file("amplicons.bed", text))
    check_table(text, 6, "every line of the amplicons BED has its 6 fields");
  else
    require(!finished, "the amplicons BED after status 0");
  if (read_file("scheme.bed", text))
    check_scheme_out(text, primers);
  else
    require(!finished || !bed, "the scheme written back after status 0");
  if (read_file("summary.json", text)) {
    require(valid_utf8(text), "the summary is valid UTF-8");
    require(!text.empty() && text.back() == '\n', "the summary ends with its line end");
    bool parsed = true;
    try {
      (void)nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &) {
      parsed = false;
    }
    require(parsed, "the summary is JSON");
  } else {
    require(!finished, "the summary after status 0");
  }
  if (read_file("report.html", text))
    check_report(text, amplicons);
  else
    require(!finished, "the report after status 0");
  require(clear_scratch(), "no temporary file left");
  require(fchdir(home) == 0, "back to the working directory");
  close(home);
  return 0;
}
