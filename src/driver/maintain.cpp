// Adding primers to a validated scheme: the files joined row by row, kept
// pools carried on the rule names, the cost of the addition measured within
// the pools, and the scheme and its info.json written back.
#include "driver/maintain.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "common/md5.hpp"
#include "common/output_file.hpp"
#include "driver/field_outputs.hpp"
#include "driver/pair_figures.hpp"
#include "genome/scheme_genome.hpp"
#include "primers/compressed_input.hpp"
#include "primers/pair_table.hpp"
#include "primers/primer_file.hpp"
#include "primers/scheme_file.hpp"
#include "primers/tags.hpp"
#include "thermo/pair_rating.hpp"

namespace {

// What groups primer i with the others of its amplicon: its rule name
// without a pool prefix and without its last character.
std::string group_key(const PrimerSet &set, int i) {
  // Names that differ only in their last character share a key, and a name that name_pool leaves
  // empty gives the empty key.
  std::string bare;
  name_pool(rule_name(set, i), &bare);
  if (!bare.empty()) bare.pop_back();
  return bare;
}

// The rows of the primer file: a scheme's or table's own, or a FASTA file's
// primers with their names and bases. Tags cannot be carried over.
bool rows_of_primer_file(const BatchSettings &settings, Scheme &rows) {
  // A scheme or table already has rows of its own and is copied whole; only a FASTA file's rows
  // are built here.
  if (settings.scheme.kind != PrimerFileKind::Fasta) {
    rows = settings.scheme;
    return true;
  }
  // Cleared first so that nothing from an earlier value of `rows` is left behind.
  rows = Scheme{};
  rows.path = settings.primerPath;
  const PrimerSet &set = settings.set;
  // A tagIndex of 0 or more marks a tagged primer, and the rows built below hold only a name and
  // bases, so any tag would be lost.
  if (std::any_of(set.tagIndex.begin(), set.tagIndex.end(), [](int32_t t) { return t >= 0; })) {
    std::fprintf(stderr, "%s has tags: primers can be added to a file without tags only\n", settings.primerPath.c_str());
    return false;
  }
  // One row per primer in set order, so row i stands for primer i; later steps index
  // settings.scheme.rows by primer.
  for (int i = 0; i < set.numPrimers; i++) {
    SchemeRow row;
    row.name = set.names[static_cast<size_t>(i)];
    row.sequence = primer_bases(i, set);
    rows.rows.push_back(std::move(row));
  }
  return true;
}

// The plain text of an input (gzip inflated), at most `limit` bytes; closes
// `stream`. False after the reader's message.
bool read_text(FILE *stream, const char *path, uint64_t limit, std::string &text) {
  // The limit goes to plain_stream, which reads a gzip input inflated; a null result means it has
  // already printed why.
  FILE *plain = plain_stream(stream, path, true, limit);
  if (!plain) return false;
  const bool read = read_plain_blocks(plain, path, [&](const char *block, size_t size) { text.append(block, size); });
  // The standard input is left open; any other stream is closed here whether or not the read
  // succeeded.
  if (plain != stdin) std::fclose(plain);
  return read;
}

// An added file, whatever its form, read into rows.
bool read_added_file(FILE *stream, const std::string &path, uint64_t limit, Scheme &added) {
  // Reset first, so that a failed read leaves only the path and the flag set here.
  added = Scheme{};
  added.path = path;
  added.poolsOfAPanel = true;
  std::string text;
  if (!read_text(stream, path.c_str(), limit, text)) return false;
  // Only text detected as FASTA takes the FASTA parser; every other form goes to the scheme
  // parser, which reports what it cannot read.
  if (detect_primer_file(text) == PrimerFileKind::Fasta) return parse_fasta_rows(text, added);
  return parse_scheme(text, added);
}

// The md5 of the genome as it is read (inflated when gzip), for the info.json.
bool take_reference_md5(BatchSettings &settings) {
  // Without a genome stream there is nothing to hash, and referenceMd5 keeps its value.
  if (!settings.genomeStream) return true;
  Md5 digest;
  if (!read_plain_blocks(settings.genomeStream, settings.genomePath.c_str(),
                         [&](const char *block, size_t size) { digest.update(block, size); }))
    return false;
  // The hash reads the stream to its end, so the end-of-file flag is cleared and the stream
  // rewound for the stages that read the genome next; a stream that cannot seek fails here.
  std::clearerr(settings.genomeStream);
  if (std::fseek(settings.genomeStream, 0, SEEK_SET) != 0) {
    std::fprintf(stderr, "Could not read %s\n", settings.genomePath.c_str());
    return false;
  }
  // Set only once the rewind has succeeded, so a failure leaves the old value.
  settings.referenceMd5 = digest.hex();
  return true;
}

// How many added primers join an amplicon of the primer file, per file, and
// how many added primers of new amplicons have no place without a genome check.
void say_what_was_added(const BatchSettings &settings) {
  const PrimerSet &set = settings.set;
  std::set<std::string> mainKeys;
  // Keys of the primer file's own primers, which come first in the set (indices below
  // mainPrimers).
  for (int i = 0; i < settings.mainPrimers; i++) mainKeys.insert(group_key(set, i));
  // Index 0 of both counts is the primer file and index k the k-th added file, the same numbering
  // as row.source.
  std::vector<int> joining(settings.scheme.addedPaths.size() + 1, 0), total(joining.size(), 0);
  int unplaced = 0;
  for (int i = settings.mainPrimers; i < set.numPrimers; i++) {
    const SchemeRow &row = settings.scheme.rows[static_cast<size_t>(i)];
    total[static_cast<size_t>(row.source)]++;
    const bool joins = mainKeys.count(group_key(set, i)) > 0;
    joining[static_cast<size_t>(row.source)] += joins;
    // An added primer is unplaced when it starts a new amplicon, its row has no chromosome, the
    // scheme has coordinates and no genome is open to find it in.
    unplaced += !joins && row.chrom.empty() && settings.scheme.has_coordinates() && !settings.genomeStream;
  }
  // Starts at 1: the primer file itself has nothing added to report.
  for (size_t k = 1; k < total.size(); k++)
    std::fprintf(stderr, "Added %d primers from %s: %d join amplicons of %s, %d form new amplicons\n", total[k],
                 settings.scheme.addedPaths[k - 1].c_str(), joining[k], settings.scheme.path.c_str(),
                 total[k] - joining[k]);
  if (unplaced > 0)
    std::fprintf(stderr,
                 "%d added primers of new amplicons have no coordinates: they are pooled without position "
                 "(--genome= places them)\n",
                 unplaced);
}

// --keep-pools: the number of pools the kept primers use must fit the count
// asked for; without --pools that number is taken.
bool check_kept_pools(BatchSettings &settings) {
  if (!settings.keepPools) return true;
  int32_t used = 0;
  // The highest pool number any rule name carries; 0 is read as no primer naming a pool.
  for (int i = 0; i < settings.set.numPrimers; i++) used = std::max(used, name_pool(rule_name(settings.set, i)));
  if (used == 0) {
    std::fprintf(stderr, "--keep-pools: no primer of %s names a pool, so none is kept\n", settings.primerPath.c_str());
    return true;
  }
  // More pools than primers could never all be filled, so the input is refused.
  if (used > settings.set.numPrimers) {
    std::fprintf(stderr, "--keep-pools: the pool %d is beyond one pool per primer\n", used);
    return false;
  }
  // With no --pools and no suggestion the input's count is taken: names reaching pool 3 give
  // numPools 3; a single named pool is not adopted.
  if (settings.numPools == 0 && !settings.suggestPools && used >= 2) {
    settings.numPools = used;
    std::fprintf(stderr, "--keep-pools: %d pools, as the input uses (--pools=N asks for more)\n", used);
  }
  // An input naming pool 3 under --pools=2 fails, since kept primers could not stay where they
  // are.
  if (settings.numPools > 0 && used > settings.numPools) {
    std::fprintf(stderr, "--keep-pools: the input uses %d pools, more than the %d that --pools asks for\n", used,
                 settings.numPools);
    return false;
  }
  return true;
}

// ΔG values print with two decimals and other measures as a truncated integer: -7.456 gives
// "-7.46", 12.9 gives "12".
std::string value_text(const PairMeasure &measure, float value) {
  char text[32];
  if (measure.deltaG()) std::snprintf(text, sizeof text, "%.2f", value);
  else std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return text;
}

// One pair of primers and its rating; the loop that makes them always has i no greater than j.
struct Bond {
  float value;
  int32_t i, j;
};

// The strongest of two values, either possibly absent.
void keep_stronger(const PairMeasure &measure, std::optional<float> &best, float value) {
  // An empty best takes the value; otherwise only a strictly stronger value replaces it, so a tie
  // keeps the first one seen.
  if (!best || stronger_bond(measure, value, *best)) best = value;
}

// What the pair passes over the pools gather.
struct AdditionFigures {
  // Before counts pairs of primer-file primers only; after counts every pair in the pool.
  std::vector<std::optional<float>> before, after;  // per pool: strongest bond
  std::vector<Bond> listed;                         // bonds of added primers at or beyond the threshold
  std::vector<std::optional<Bond>> across;          // per added file: strongest bond with the primer file's
  // Per added file: how many bonds between its primers and the primer file's are listed.
  std::vector<int> acrossListed;
};

// Rates every pair of primers that share a valid pool, once each with i no greater than j, and
// gathers the pool maxima, the listed bonds and the strongest bond across each file boundary.
AdditionFigures addition_figures(BatchSettings &settings, const std::vector<int32_t> &pools, int numPools) {
  const PairMeasure measure = pair_measure(settings);
  const int32_t n = settings.set.numPrimers, main = settings.mainPrimers;
  const size_t files = settings.scheme.addedPaths.size() + 1;
  auto source = [&](int32_t i) { return settings.scheme.rows[static_cast<size_t>(i)].source; };
  AdditionFigures total;
  // One empty slot per pool, so a pool with no rated pair reports "none".
  total.before.assign(static_cast<size_t>(numPools), std::nullopt);
  total.after = total.before;
  total.across.assign(files, std::nullopt);
  total.acrossListed.assign(files, 0);
  // Tags are applied for the rating and removed again once the inner block, and with it the
  // rating, has ended.
  apply_tags(settings.set);
  {
    const PairRating rate(measure.table, settings.set);
    with_width(settings.set, [&](const auto &arrays) {
#pragma omp parallel
      {
        // Each thread works on its own copy of the empty, sized figures and merges it into total
        // under the critical section below.
        AdditionFigures mine = total;
#pragma omp for schedule(dynamic, 1)
        // Rows grow shorter as i rises, so rows are handed out one at a time to keep the threads
        // evenly loaded.
        for (int32_t i = 0; i < n; i++)
          for (int32_t j = i; j < n; j++) {
            const int32_t pool = pools[static_cast<size_t>(i)];
            // Pairs in different pools and primers without a valid pool (such as -1) are skipped;
            // j equal to i keeps each primer's bond with itself.
            if (pool != pools[static_cast<size_t>(j)] || pool < 0 || pool >= numPools) continue;
            const float value = rate(arrays, i, j);
            // A non-finite ΔG is no bond and would otherwise distort the maxima.
            if (measure.deltaG() && !std::isfinite(value)) continue;
            keep_stronger(measure, mine.after[static_cast<size_t>(pool)], value);
            // j below main implies i below main, so only pairs wholly within the primer file count
            // toward the old maximum.
            if (j < main) keep_stronger(measure, mine.before[static_cast<size_t>(pool)], value);
            const bool listed = is_listed_bond(settings, measure, value);
            // Since i is no greater than j, j at or beyond main means at least one primer of the
            // pair was added.
            if (j >= main && listed) mine.listed.push_back({value, i, j});
            // Across pairs join a primer-file primer i with an added primer j, credited to j's
            // file.
            if (i < main && j >= main) {
              const size_t k = static_cast<size_t>(source(j));
              if (!mine.across[k] || stronger_bond(measure, value, mine.across[k]->value)) mine.across[k] = Bond{value, i, j};
              mine.acrossListed[k] += listed;
            }
          }
#pragma omp critical
        {
          // Pool maxima merge by strength alone, since only the value is kept.
          for (int p = 0; p < numPools; p++) {
            if (mine.after[size_t(p)]) keep_stronger(measure, total.after[size_t(p)], *mine.after[size_t(p)]);
            if (mine.before[size_t(p)]) keep_stronger(measure, total.before[size_t(p)], *mine.before[size_t(p)]);
          }
          // Threads append in no fixed order; the sort after the loop makes the list's order
          // independent of them.
          total.listed.insert(total.listed.end(), mine.listed.begin(), mine.listed.end());
          for (size_t k = 0; k < files; k++) {
            const std::optional<Bond> &b = mine.across[k];
            // Equal values: the first pair in primer order, whatever thread found it.
            if (b && (!total.across[k] || stronger_bond(measure, b->value, total.across[k]->value) ||
                      (b->value == total.across[k]->value &&
                       std::pair(b->i, b->j) < std::pair(total.across[k]->i, total.across[k]->j))))
              total.across[k] = b;
            total.acrossListed[k] += mine.acrossListed[k];
          }
        }
      }
    });
  }
  remove_tags(settings.set);
  // Strongest first; equal values are ordered by the added primer, then its partner, so the bonds
  // file comes out the same on every run.
  std::sort(total.listed.begin(), total.listed.end(), [&](const Bond &a, const Bond &b) {
    if (a.value != b.value) return stronger_bond(measure, a.value, b.value);
    return std::pair(a.j, a.i) < std::pair(b.j, b.i);
  });
  return total;
}

// Overlapping amplicon pairs in one pool with one amplicon from the primer
// file and the other from added file k, per k.
std::vector<int> overlaps_across(const BatchSettings &settings, const std::vector<int32_t> &pools,
                                 const AmpliconOverlaps &overlaps) {
  // Index 0, the primer file, always stays 0; index k counts for added file k.
  std::vector<int> count(settings.scheme.addedPaths.size() + 1, 0);
  const size_t a = static_cast<size_t>(overlaps.numAmplicons);
  // Without a full amplicons-by-amplicons matrix nothing can be counted, and every count is 0.
  if (overlaps.ampliconOverlaps.size() != a * a) return count;
  std::vector<int32_t> poolOf(a, -1), sourceOf(a, -1);
  // The first primer of each amplicon decides that amplicon's pool and source; later primers of
  // the same amplicon are skipped.
  for (size_t i = 0; i < overlaps.ampliconOf.size() && i < pools.size(); i++) {
    const int32_t amp = overlaps.ampliconOf[i];
    if (amp < 0 || static_cast<size_t>(amp) >= a || poolOf[size_t(amp)] >= 0) continue;
    poolOf[size_t(amp)] = pools[i];
    sourceOf[size_t(amp)] = settings.scheme.rows[i].source;
  }
  // Only entries with a primer-file x and an added y count, so each pair is counted once even when
  // the matrix holds both orders; amplicons never seen keep source -1 and are never counted.
  for (size_t x = 0; x < a; x++)
    for (size_t y = 0; y < a; y++)
      if (overlaps.ampliconOverlaps[x * a + y] && sourceOf[x] == 0 && sourceOf[y] > 0 && poolOf[x] == poolOf[y])
        count[size_t(sourceOf[y])]++;
  return count;
}

// When trailing_number finds a positive number in the field, its trailing digits are replaced by
// the new number, so "nCoV-2019_1" with pool 2 gives "nCoV-2019_2"; otherwise the field is the
// number alone.
std::string pool_field(const SchemeRow &like, int pool) {
  std::string field = like.pool;
  if (trailing_number(field) > 0)
    while (!field.empty() && std::isdigit(static_cast<unsigned char>(field.back()))) field.pop_back();
  else
    field.clear();
  return field + std::to_string(pool);
}

// Every separator splits, and empty fields are kept: "a,,b" gives three fields and an empty line
// gives one empty field.
std::vector<std::string> split_at(const std::string &line, char sep) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (true) {
    const size_t end = line.find(sep, pos);
    fields.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) return fields;
    pos = end + 1;
  }
}

// The names of the added rows in the scheme's convention: an added primer of
// an existing amplicon becomes <stem>_<SIDE>_<k> (or _alt<k> in a scheme of
// that form) with the next k free on its side, unless its name has that form
// already; other names stay.
std::vector<std::string> convention_names(const Scheme &scheme, int mainRows) {
  // Names start as the rows' own, so rows whose names do not parse, and rows not renamed, are
  // returned unchanged.
  std::vector<std::string> names;
  std::vector<SchemeNameParts> parts(scheme.rows.size());
  std::vector<bool> parsed(scheme.rows.size());
  // The alt form holds unless a primer-file name has a suffix whose characters after the first are
  // not "alt"; with no suffix in the primer file the alt form is used.
  bool altForm = true;
  std::set<std::string> mainStems;
  for (size_t r = 0; r < scheme.rows.size(); r++) {
    names.push_back(scheme.rows[r].name);
    parsed[r] = scheme_name_parts(scheme.rows[r].name, parts[r]);
    if (!parsed[r] || static_cast<int>(r) >= mainRows) continue;
    mainStems.insert(parts[r].stem);
    const std::string &suffix = parts[r].suffix;
    if (!suffix.empty() && suffix.compare(1, 3, "alt") != 0) altForm = false;
  }
  const std::string form = altForm ? "_alt" : "_";
  // A suffix is in form when it starts with the form and continues with digits only: "_alt2" is in
  // the alt form, while "_alt" alone is not.
  auto in_form = [&](const SchemeNameParts &p) {
    if (p.suffix.compare(0, form.size(), form) != 0 || p.suffix.size() == form.size()) return false;
    return std::all_of(p.suffix.begin() + static_cast<long>(form.size()), p.suffix.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  // Keyed by stem, a tab and side, so the same stem on two sides keeps separate counters.
  std::map<std::string, long> highest;  // per stem and side
  std::vector<bool> rename(scheme.rows.size(), false);
  for (size_t r = 0; r < scheme.rows.size(); r++) {
    if (!parsed[r]) continue;
    const bool added = static_cast<int>(r) >= mainRows;
    // Only added rows whose stem belongs to the primer file and whose suffix is not already in
    // form are renamed; their indices do not raise the counter.
    rename[r] = added && mainStems.count(parts[r].stem) && !in_form(parts[r]);
    if (rename[r]) continue;
    long &h = highest[parts[r].stem + "\t" + parts[r].side];
    h = std::max(h, parts[r].index);
  }
  for (size_t r = 0; r < scheme.rows.size(); r++) {
    if (!rename[r]) continue;
    // Renamed rows take the next numbers in row order: with highest index 2 on a side, two renamed
    // rows become <stem>_<side>_alt3 and <stem>_<side>_alt4.
    const long k = ++highest[parts[r].stem + "\t" + parts[r].side];
    names[r] = parts[r].stem + "_" + parts[r].side + form + std::to_string(k);
  }
  return names;
}

// An added group that overlaps a kept amplicon in every pool can only be
// placed beside one of them: named before the search (--strict then ends with
// status 1 for the overlap left in a pool).
void say_unavoidable_overlaps(const BatchSettings &settings, const GroupMatrix &matrix) {
  const int n = settings.set.numPrimers, numPools = settings.numPools;
  // With fewer than two pools, or a matrix that does not cover every pair, no check is made.
  if (numPools < 2 || matrix.pairValue.size() != pair_table_size(n)) return;
  // A negative groupLeader marks a primer that leads its own group.
  auto leader = [&](int i) { return matrix.groupLeader[size_t(i)] < 0 ? i : matrix.groupLeader[size_t(i)]; };
  std::vector<std::string> members(static_cast<size_t>(n));
  std::vector<bool> added(static_cast<size_t>(n), false);
  for (int i = 0; i < n; i++) {
    // Each group's member names are joined with "/" under its leader, for the message.
    std::string &m = members[size_t(leader(i))];
    m += (m.empty() ? "" : "/") + std::string(settings.set.names[size_t(i)]);
    if (i >= settings.mainPrimers) added[size_t(leader(i))] = true;
  }
  for (int g = 0; g < n; g++) {
    // Only leaders of groups with no fixed pool that hold an added primer are checked.
    if (matrix.groupLeader[size_t(g)] >= 0 || matrix.fixedPool[size_t(g)] >= 0 || !added[size_t(g)]) continue;
    std::vector<bool> blocked(static_cast<size_t>(numPools), false);
    for (int k = 0; k < n; k++) {
      const int32_t pool = matrix.fixedPool[size_t(k)];
      // A pool is blocked when a kept group's leader fixed there rates at or beyond OVERLAP_VALUE
      // with this group.
      if (k != g && matrix.groupLeader[size_t(k)] < 0 && pool >= 0 && pool < numPools &&
          matrix.pairValue[pair_index(g, k, n)] >= OVERLAP_VALUE)
        blocked[size_t(pool)] = true;
    }
    // Only a message: the group is still searched and placed beside one of the overlaps.
    if (std::all_of(blocked.begin(), blocked.end(), [](bool b) { return b; }))
      std::fprintf(stderr, "%s overlaps kept amplicons in every pool: one overlap is unavoidable\n",
                   members[size_t(g)].c_str());
  }
}

}  // namespace

bool prepare_maintenance(BatchSettings &settings) {
  // The genome's md5 is taken first, before any other step reads the genome stream.
  if (settings.infoJsonOut && !take_reference_md5(settings)) return false;
  // Without kept pools or added files the primer set stays as it was loaded.
  if (!settings.keepPools && settings.addStreams.empty()) return true;
  Scheme joined;
  if (!rows_of_primer_file(settings, joined)) return false;
  const int mainRows = static_cast<int>(joined.rows.size());
  // Each name maps to the file and line where it first appears; the primer file's rows go in
  // first, so an added name is always checked against them.
  std::unordered_map<std::string, std::pair<std::string, int>> firstSeen;
  for (const SchemeRow &row : joined.rows) firstSeen.emplace(row.name, std::pair(joined.path, row.line));
  for (size_t k = 0; k < settings.addStreams.size(); k++) {
    Scheme added;
    FILE *stream = settings.addStreams[k];
    // Cleared before reading because read_added_file closes the stream, whatever its result.
    settings.addStreams[k] = nullptr;  // read_added_file closes it
    if (!read_added_file(stream, settings.addPaths[k], primer_file_limit(settings.memoryBudget), added)) return false;
    joined.addedPaths.push_back(settings.addPaths[k]);
    for (SchemeRow &row : added.rows) {
      // A name already seen in any earlier file ends the preparation, naming the first place; the
      // line is left out when it is not positive.
      const auto [it, fresh] = firstSeen.emplace(row.name, std::pair(added.path, row.line));
      if (!fresh) {
        const std::string where =
            it->second.second > 0 ? it->second.first + " line " + std::to_string(it->second.second) : it->second.first;
        std::fprintf(stderr, "%s line %d: %s is already in the panel (%s)\n", added.path.c_str(), row.line,
                     row.name.c_str(), where.c_str());
        return false;
      }
      // Source 0 is left to the primer file's rows, so added file k is source k+1.
      row.source = static_cast<int>(k) + 1;
      // A scheme BED row keeps its original line so that maintained_scheme_text can rewrite it
      // with its new name and pool.
      if (added.kind == PrimerFileKind::SchemeBed) row.text = added.lines[static_cast<size_t>(row.line - 1)];
      joined.rows.push_back(std::move(row));
    }
  }
  // Rows that give coordinates without bases can only be filled from the genome.
  if (joined.needs_sequences()) {
    if (!settings.genomeStream) {
      std::fprintf(stderr, "Added rows give coordinates but no sequences: name the reference with --genome= to cut them from\n");
      return false;
    }
    if (!cut_scheme_sequences(settings.genomeStream, joined)) return false;
  }
  // The set is rebuilt from the joined rows, primer-file rows first, so primers below mainPrimers
  // are the primer file's.
  free_primers(settings.set);
  load_scheme_primers(settings.set, joined, settings.keepPools);
  // An empty set ends the preparation without a message of its own here.
  if (settings.set.numPrimers <= 0) return false;
  settings.scheme = std::move(joined);
  settings.mainPrimers = mainRows;
  say_what_was_added(settings);
  return check_kept_pools(settings);
}

// Returns every primer's pool when each group's leader has a fixed pool, so no search is needed;
// otherwise nothing.
std::optional<std::vector<int32_t>> kept_pools_only(const BatchSettings &settings, const GroupMatrix &matrix) {
  const int n = settings.set.numPrimers;
  if (!primers_added(settings) || matrix.groupLeader.size() != static_cast<size_t>(n) ||
      matrix.fixedPool.size() != static_cast<size_t>(n))
    return std::nullopt;
  auto leader = [&](int i) { return matrix.groupLeader[size_t(i)] < 0 ? i : matrix.groupLeader[size_t(i)]; };
  // Only warns: a pool of kept groups above --max-count still keeps them, and each added primer
  // placed there is named.
  if (settings.maxCount > 0) {
    std::map<int32_t, int> groupsIn;
    for (int i = 0; i < n; i++)
      if (matrix.groupLeader[size_t(i)] < 0 && matrix.fixedPool[size_t(i)] >= 0) groupsIn[matrix.fixedPool[size_t(i)]]++;
    for (int i = settings.mainPrimers; i < n; i++) {
      const int32_t pool = matrix.fixedPool[size_t(leader(i))];
      // Pools print from 1: a kept pool 0 holding 5 groups under --max-count=4 is reported as pool
      // 1.
      if (pool >= 0 && groupsIn[pool] > settings.maxCount)
        std::fprintf(stderr, "%s stays in pool %d, which holds %d kept groups, over --max-count=%d\n",
                     settings.set.names[size_t(i)], pool + 1, groupsIn[pool], settings.maxCount);
    }
  }
  say_unavoidable_overlaps(settings, matrix);
  std::vector<int32_t> pools(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    pools[size_t(i)] = matrix.fixedPool[size_t(leader(i))];
    // One primer whose leader has no fixed pool is enough to require a search.
    if (pools[size_t(i)] < 0) return std::nullopt;
  }
  std::fputs("Every primer keeps its pool: nothing to search\n", stderr);
  return pools;
}

bool report_addition(BatchSettings &settings, const std::vector<int32_t> &pools, int numPools,
                     const AmpliconOverlaps &overlaps) {
  // Nothing is reported unless primers were added and there is a pool for every primer.
  if (!primers_added(settings) || pools.size() != static_cast<size_t>(settings.set.numPrimers)) return true;
  const PairMeasure measure = pair_measure(settings);
  const AdditionFigures f = addition_figures(settings, pools, numPools);
  const PrimerSet &set = settings.set;
  const int main = settings.mainPrimers;
  std::vector<int> primersBefore(static_cast<size_t>(numPools), 0), primersAfter(primersBefore);
  for (int i = 0; i < set.numPrimers; i++) {
    const int32_t p = pools[size_t(i)];
    if (p < 0 || p >= numPools) continue;
    primersAfter[size_t(p)]++;
    // The before count holds primer-file primers only, matching the before bond column.
    primersBefore[size_t(p)] += i < main;
  }
  auto strongest = [&](const std::optional<float> &v) { return v ? value_text(measure, *v) : std::string("none"); };
  std::fprintf(stderr, "Pools before and after the addition (primers, strongest bond by %s):\n", measure.value_name());
  for (int p = 0; p < numPools; p++)
    std::fprintf(stderr, "Pool %d: %d primers, %s before; %d primers, %s after\n", p + 1, primersBefore[size_t(p)],
                 strongest(f.before[size_t(p)]).c_str(), primersAfter[size_t(p)], strongest(f.after[size_t(p)]).c_str());
  const std::vector<int> overlapping = overlaps_across(settings, pools, overlaps);
  // From 1: one line per added file, each against the primer file.
  for (size_t k = 1; k < f.across.size(); k++) {
    const std::string &path = settings.scheme.addedPaths[k - 1];
    if (!f.across[k]) {
      std::fprintf(stderr, "Across %s and %s: no bond in a shared pool", settings.scheme.path.c_str(), path.c_str());
    } else {
      const Bond &b = *f.across[k];
      std::fprintf(stderr, "Across %s and %s: strongest bond %s (%s with %s, pool %d), %d bonds listed",
                   settings.scheme.path.c_str(), path.c_str(), value_text(measure, b.value).c_str(),
                   set.names[size_t(b.i)], set.names[size_t(b.j)], pools[size_t(b.i)] + 1, f.acrossListed[k]);
    }
    std::fprintf(stderr, ", %d overlapping amplicon pairs in one pool\n", overlapping[k]);
  }
  // The bonds table is written only when asked for; write_whole writes it whole or not at all.
  if (!settings.addedBonds) return true;
  return write_whole(*settings.addedBonds, [&](FILE *out) {
    std::fputs("added\tpartner\tpool\tvalue\n", out);
    // Listed bonds always have j added, so j is printed as the added primer; its partner i may be
    // from the primer file or from an added file.
    for (const Bond &b : f.listed)
      std::fprintf(out, "%s\t%s\t%d\t%s\n", set.names[size_t(b.j)], set.names[size_t(b.i)], pools[size_t(b.j)] + 1,
                   value_text(measure, b.value).c_str());
  });
}

std::string maintained_scheme_text(const BatchSettings &settings, const std::vector<int32_t> &pools,
                                   const std::vector<AmpliconPrimers> &amplicons,
                                   const std::vector<PlacedProduct> &products) {
  const Scheme &scheme = settings.scheme;
  const PrimerSet &set = settings.set;
  const int main = settings.mainPrimers, n = set.numPrimers;
  // Without pools each row keeps the pool its line names; otherwise the 0-based pool is printed
  // from 1.
  auto pool_of = [&](int r) { return pools.empty() ? scheme.rows[size_t(r)].poolNumber : pools[size_t(r)] + 1; };
  const std::vector<std::string> names = convention_names(scheme, main);
  const SchemeRow *firstMain = main > 0 ? &scheme.rows[0] : nullptr;
  // A seventh column on the primer file's first row means generated lines carry the sequence too.
  const bool withSequence = firstMain && split_at(scheme.lines[size_t(firstMain->line - 1)], scheme.separator).size() >= 7;

  // Where each amplicon ends among the primer file's lines.
  std::unordered_map<std::string, int> lastLineOf;
  // Keyed like group_key, so added rows of an existing amplicon can follow its last line.
  for (int r = 0; r < main; r++) {
    int &line = lastLineOf[group_key(set, r)];
    line = std::max(line, scheme.rows[size_t(r)].line);
  }
  // The place of a primer found by the genome check as an end of its amplicon.
  std::vector<const PlacedProduct *> productOf(amplicons.size(), nullptr);
  // Only the first product found for each amplicon is used.
  for (const PlacedProduct &p : products)
    if (p.amplicon >= 0 && size_t(p.amplicon) < productOf.size() && !productOf[size_t(p.amplicon)])
      productOf[size_t(p.amplicon)] = &p;
  std::vector<int32_t> endOf(static_cast<size_t>(n), -1);
  for (size_t a = 0; a < amplicons.size(); a++) {
    // A primer that ends more than one amplicon is mapped to the last of them.
    if (amplicons[a].forward >= 0) endOf[size_t(amplicons[a].forward)] = static_cast<int32_t>(a);
    if (amplicons[a].reverse >= 0) endOf[size_t(amplicons[a].reverse)] = static_cast<int32_t>(a);
  }

  // Each added row's line, or nothing when it has no place.
  std::vector<std::optional<std::string>> addedLine(static_cast<size_t>(n));
  struct Place {
    std::string chrom;
    uint32_t start = 0;
    bool known = false;
  };
  std::vector<Place> placeOf(static_cast<size_t>(n));
  const std::string sep(1, scheme.separator);
  for (int r = main; r < n; r++) {
    const SchemeRow &row = scheme.rows[size_t(r)];
    // The pool text follows the primer file's first row when there is one, so added lines match
    // its prefix.
    const std::string pool = pool_field(firstMain ? *firstMain : row, pool_of(r));
    if (!row.text.empty()) {
      // Tab-separated text is split at tabs, other text at commas; the name and pool fields are
      // replaced and the line is joined with the scheme's separator.
      std::vector<std::string> f = split_at(row.text, row.text.find('\t') != std::string::npos ? '\t' : ',');
      f[3] = names[size_t(r)];
      f[4] = pool;
      std::string line = f[0];
      for (size_t c = 1; c < f.size(); c++) line += sep + f[c];
      addedLine[size_t(r)] = line;
      placeOf[size_t(r)] = {row.chrom, row.start, true};
      continue;
    }
    const int32_t a = endOf[size_t(r)];
    const PlacedProduct *p = a >= 0 ? productOf[size_t(a)] : nullptr;
    // A row without text of its own needs a product from the genome check to be written.
    if (!p) {
      std::fprintf(stderr, "%s has no place in the genome: it is left out of the scheme written\n", set.names[size_t(r)]);
      continue;
    }
    const uint32_t len = static_cast<uint32_t>(primer_bases(r, set).size());
    // The forward primer lies at the product's start on its strand.
    const bool atStart = (amplicons[size_t(a)].forward == r) == (p->strand != '-');
    const uint32_t start = atStart ? p->start : p->end - len;
    std::string line = p->chrom + sep + std::to_string(start) + sep + std::to_string(start + len) + sep +
                       names[size_t(r)] + sep + pool + sep + (atStart ? "+" : "-");
    if (withSequence) line += sep + row.sequence;
    addedLine[size_t(r)] = line;
    placeOf[size_t(r)] = {p->chrom, start, true};
  }

  // Added rows after the last line of their amplicon; new amplicons after
  // everything, in order of position.
  std::map<int, std::vector<int>> afterLine;
  std::map<std::string, std::vector<int>> newAmplicons;
  std::vector<std::string> newOrder;
  for (int r = main; r < n; r++) {
    if (!addedLine[size_t(r)]) continue;
    const std::string key = group_key(set, r);
    const auto it = lastLineOf.find(key);
    if (it != lastLineOf.end()) {
      afterLine[it->second].push_back(r);
    } else {
      // New amplicons are kept in first-seen order, which the stable sort keeps for ties.
      if (!newAmplicons.count(key)) newOrder.push_back(key);
      newAmplicons[key].push_back(r);
    }
  }
  // An amplicon's position is its member with the lowest chromosome and start; every member here
  // has a known place.
  auto position = [&](const std::string &key) {
    Place best;
    for (int r : newAmplicons[key]) {
      const Place &p = placeOf[size_t(r)];
      if (!best.known || std::pair(p.chrom, p.start) < std::pair(best.chrom, best.start)) best = p;
    }
    return std::tuple(best.chrom, best.start);
  };
  std::stable_sort(newOrder.begin(), newOrder.end(),
                   [&](const std::string &x, const std::string &y) { return position(x) < position(y); });

  // Indexed by 1-based line; lines that hold no row, such as headers, stay at -1 and are copied as
  // they are.
  std::vector<int> rowOfLine(scheme.lines.size() + 1, -1);
  for (int r = 0; r < main; r++) rowOfLine[size_t(scheme.rows[size_t(r)].line)] = r;
  std::string text;
  auto put = [&](const std::string &line) {
    text += line;
    text += '\n';
  };
  for (size_t l = 0; l < scheme.lines.size(); l++) {
    const int r = rowOfLine[l + 1];
    // A line is rewritten only when its primer changes pool; every other line is copied byte for
    // byte.
    const bool moved = r >= 0 && pool_of(r) != scheme.rows[size_t(r)].poolNumber;
    put(moved ? with_pool_field(scheme.lines[l], scheme.separator, pool_of(r)) : scheme.lines[l]);
    if (const auto it = afterLine.find(static_cast<int>(l) + 1); it != afterLine.end())
      for (int added : it->second) put(*addedLine[size_t(added)]);
  }
  // New amplicons come after all of the primer file's lines, each group in the sorted order.
  for (const std::string &key : newOrder)
    for (int r : newAmplicons[key]) put(*addedLine[size_t(r)]);
  return text;
}

namespace {

// The text of a JSON string field's value: where it begins and ends, or
// nothing when the key is missing or its value is no string.
std::optional<std::pair<size_t, size_t>> string_value(const std::string &json, const std::string &key) {
  // The first occurrence of the quoted key anywhere in the text is taken; the range returned
  // excludes the quotes, so {"a": "xy"} with key a gives the range of xy.
  const std::string quoted = "\"" + key + "\"";
  size_t at = json.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  at += quoted.size();
  while (at < json.size() && std::isspace(static_cast<unsigned char>(json[at]))) at++;
  if (at >= json.size() || json[at] != ':') return std::nullopt;
  at++;
  while (at < json.size() && std::isspace(static_cast<unsigned char>(json[at]))) at++;
  if (at >= json.size() || json[at] != '"') return std::nullopt;
  const size_t end = json.find('"', at + 1);
  if (end == std::string::npos) return std::nullopt;
  return std::pair(at + 1, end);
}

// "v4.0.0" becomes "v4.1.0"; nothing for a version of another form.
std::optional<std::string> next_minor_version(const std::string &version) {
  // Starts at the first digit, so any prefix such as "v" is kept as it stands.
  size_t first = 0;
  while (first < version.size() && !std::isdigit(static_cast<unsigned char>(version[first]))) first++;
  const size_t dot1 = version.find('.', first), dot2 = dot1 == std::string::npos ? dot1 : version.find('.', dot1 + 1);
  // No digit or fewer than two dots after it gives nothing.
  if (first == version.size() || dot2 == std::string::npos) return std::nullopt;
  const std::string middle = version.substr(dot1 + 1, dot2 - dot1 - 1);
  size_t patchEnd = dot2 + 1;
  while (patchEnd < version.size() && std::isdigit(static_cast<unsigned char>(version[patchEnd]))) patchEnd++;
  // The middle part must be 1 to 9 digits, so stol cannot overflow, and the patch must start with
  // a digit.
  if (middle.empty() || middle.size() > 9 || patchEnd == dot2 + 1 ||
      !std::all_of(middle.begin(), middle.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  // Text after the patch digits is kept: "v4.9.3-rc" gives "v4.10.0-rc".
  return version.substr(0, dot1 + 1) + std::to_string(std::stol(middle) + 1) + ".0" + version.substr(patchEnd);
}

}  // namespace

bool write_info_json(const BatchSettings &settings, const std::string &bedText) {
  if (!settings.infoJson) {
    std::fprintf(stderr, "--info-json-out: no info.json beside %s (--info-json=FILE names one)\n",
                 settings.primerPath.c_str());
    return false;
  }
  const char *path = settings.infoJson->c_str();
  // Opened here; read_text closes it whether or not the read succeeds.
  FILE *in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "Unable to open %s\n", path);
    return false;
  }
  std::string json;
  if (!read_text(in, path, primer_file_limit(settings.memoryBudget), json)) return false;
  // A missing or non-string field only warns, and the JSON keeps that field as it was.
  auto replace = [&](const char *key, const std::string &value) {
    const auto where = string_value(json, key);
    if (!where) {
      std::fprintf(stderr, "%s has no \"%s\" text field: it is left as it is\n", path, key);
      return;
    }
    json.replace(where->first, where->second - where->first, value);
  };
  // The md5 is of the scheme text passed in, so it matches the BED that goes with this info.json.
  replace("primer_bed_md5", md5_hex(bedText));
  if (!settings.referenceMd5.empty()) replace("reference_fasta_md5", settings.referenceMd5);
  // The version is bumped only when primers were added; keeping pools alone leaves it as it is.
  if (primers_added(settings)) {
    const auto where = string_value(json, "schemeversion");
    const std::optional<std::string> next =
        where ? next_minor_version(json.substr(where->first, where->second - where->first)) : std::nullopt;
    if (next) replace("schemeversion", *next);
    else std::fprintf(stderr, "%s has no \"schemeversion\" of the form vX.Y.Z: it is left as it is\n", path);
  }
  // write_whole writes the updated JSON whole or not at all.
  return write_whole(*settings.infoJsonOut, [&](FILE *out) { std::fwrite(json.data(), 1, json.size(), out); });
}
