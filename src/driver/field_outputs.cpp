// Writing the field's tables: pool table, scheme BED, amplicon BED, bonds
// table and JSON summary, each through a temporary file renamed into place.
#include "driver/field_outputs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>
#include <omp.h>

#include "common/console.hpp"
#include "common/memory_budget.hpp"
#include "common/output_file.hpp"
#include "driver/maintain.hpp"
#include "driver/pair_figures.hpp"
#include "pooling/grouping.hpp"
#include "primers/pair_table.hpp"
#include "primers/primer_output.hpp"
#include "primers/tags.hpp"

namespace {

// A name as a field of a TSV or BED line: a tab or another control byte
// (which a FASTA header or a .2bit sequence name may hold) would split the
// line or the row for its readers, so each is written as U+FFFD, as the
// visual report shows it.
std::string table_field(const std::string &name) {
  // The c >= 0 test matters where char is signed. Bytes from 0x80 up are then negative and are
  // kept, so UTF-8 names pass through unchanged. For example, "A\tB" becomes "A", U+FFFD, "B".
  std::string field;
  field.reserve(name.size());
  for (char c : name) {
    if ((c >= 0 && c < 0x20) || c == 0x7F)
      field += "\xEF\xBF\xBD";
    else
      field += c;
  }
  return field;
}

}  // namespace

std::string primer_bases(int i, const PrimerSet &set) {
  char *buf = nullptr;
  size_t len = 0;
  // A POSIX memory stream lets print_bases write into a string. If the stream cannot be opened,
  // the bases are empty.
  FILE *mem = open_memstream(&buf, &len);
  if (!mem) return {};
  print_bases(i, mem, set);
  // Closing the stream sets buf and len to the written text; only after that may buf be copied and
  // freed.
  std::fclose(mem);
  std::string bases(buf, len);
  std::free(buf);
  return bases;
}

namespace {

// An amplicon's name: the rule name of its forward primer without the last
// character, and without a '-' or '_' before it (X-F and X_F give X).
std::string amplicon_name(const PrimerSet &set, const AmpliconPrimers &a) {
  // For example, "ABC_F" gives "ABC" and "X1F" gives "X1". An empty rule name stays empty.
  std::string name = rule_name(set, a.forward);
  if (!name.empty()) name.pop_back();
  if (!name.empty() && (name.back() == '-' || name.back() == '_')) name.pop_back();
  return name;
}

// The amplicon of every primer: its own, or that of its group (alternates
// and probes join their amplicon's group without being paired).
std::vector<int32_t> amplicon_of_group(const RunFacts &f, int n) {
  // Primers beyond f.ampliconOf get -1. Without a full leader list, only the primers' own
  // amplicons are returned.
  std::vector<int32_t> of(f.ampliconOf);
  of.resize(static_cast<size_t>(n), -1);
  if (f.groupLeader.size() != static_cast<size_t>(n)) return of;
  // A negative leader entry marks a primer that leads its own group.
  auto leader = [&](int i) { return f.groupLeader[static_cast<size_t>(i)] < 0 ? i : f.groupLeader[static_cast<size_t>(i)]; };
  std::vector<int32_t> ofLeader(static_cast<size_t>(n), -1);
  // Each leader takes the amplicon of its group's lowest-numbered primer that has one. For
  // example, with F = 0 and R = 1 in amplicon 0 and probe 2 led by 0, ampliconOf [0, 0, -1]
  // becomes [0, 0, 0].
  for (int i = 0; i < n; i++)
    if (of[static_cast<size_t>(i)] >= 0 && ofLeader[static_cast<size_t>(leader(i))] < 0)
      ofLeader[static_cast<size_t>(leader(i))] = of[static_cast<size_t>(i)];
  for (int i = 0; i < n; i++)
    if (of[static_cast<size_t>(i)] < 0) of[static_cast<size_t>(i)] = ofLeader[static_cast<size_t>(leader(i))];
  return of;
}

// Pools are written from 1; 0 means the run made no pools.
int pool_of(const RunFacts &f, int i) { return f.pools.empty() ? 0 : f.pools[static_cast<size_t>(i)] + 1; }

void write_pool_table(FILE *out, const BatchSettings &settings, const RunFacts &f) {
  const int n = settings.set.numPrimers;
  std::vector<int32_t> groupNumber(static_cast<size_t>(n), 0);
  int groups = 0;
  // Each leader gets the next group number from 1, and a member copies its leader's entry. Without
  // a leader list, every primer is its own group.
  for (int i = 0; i < n; i++) {
    int32_t leader = f.groupLeader.empty() ? -1 : f.groupLeader[static_cast<size_t>(i)];
    groupNumber[static_cast<size_t>(i)] = leader < 0 ? ++groups : groupNumber[static_cast<size_t>(leader)];
  }
  std::vector<int32_t> amplicon = amplicon_of_group(f, n);
  std::fputs("name\tsequence\tgroup\tamplicon\tpool\tfixed\n", out);
  for (int i = 0; i < n; i++) {
    int32_t a = amplicon[static_cast<size_t>(i)];
    std::string ampName = a >= 0 ? amplicon_name(settings.set, f.amplicons[static_cast<size_t>(a)]) : "";
    bool fixed = !f.fixedPool.empty() && f.fixedPool[static_cast<size_t>(i)] >= 0;
    std::fprintf(out, "%s\t%s\t%d\t%s\t%d\t%s\n", table_field(settings.set.names[static_cast<size_t>(i)]).c_str(),
                 primer_bases(i, settings.set).c_str(), groupNumber[static_cast<size_t>(i)], table_field(ampName).c_str(),
                 pool_of(f, i), fixed ? "yes" : "no");
  }
}

}  // namespace

std::string with_pool_field(const std::string &line, char sep, int pool) {
  size_t begin = 0;
  // Skips four separators, so the fifth field is the one replaced.
  for (int c = 0; c < 4; c++) begin = line.find(sep, begin) + 1;
  size_t end = line.find(sep, begin);
  std::string field = line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  size_t digits = field.size();
  while (digits > 0 && field[digits - 1] >= '0' && field[digits - 1] <= '9') digits--;
  // The letters before the field's trailing digits are kept when trailing_number finds a positive
  // number. For example, "pool_2" with pool 3 becomes "pool_3". Otherwise the field becomes the
  // bare pool number.
  std::string prefix = trailing_number(field) > 0 ? field.substr(0, digits) : "";
  return line.substr(0, begin) + prefix + std::to_string(pool) +
         (end == std::string::npos ? "" : line.substr(end));
}

namespace {

// The scheme with its new pools: a row whose pool did not change keeps its
// line byte for byte. With added primers the maintenance writer places them.
std::string scheme_text(const BatchSettings &settings, const RunFacts &f) {
  if (primers_added(settings))
    return maintained_scheme_text(settings, f.pools, f.amplicons, f.genome.products);
  // Indexed by the row's line number, which counts from 1; that is why the array has one extra
  // slot and is read at l + 1.
  std::vector<int> rowOfLine(settings.scheme.lines.size() + 1, -1);
  for (size_t r = 0; r < settings.scheme.rows.size(); r++)
    rowOfLine[static_cast<size_t>(settings.scheme.rows[r].line)] = static_cast<int>(r);
  std::string text;
  for (size_t l = 0; l < settings.scheme.lines.size(); l++) {
    int r = rowOfLine[l + 1];
    // Every byte of the line, zero bytes included (a comment or a field may
    // hold one), not the text up to the first.
    const bool changed = r >= 0 && !f.pools.empty() && pool_of(f, r) != settings.scheme.rows[size_t(r)].poolNumber;
    text += changed ? with_pool_field(settings.scheme.lines[l], settings.scheme.separator, pool_of(f, r))
                    : settings.scheme.lines[l];
    // Every line, the last one included, ends with a newline.
    text += '\n';
  }
  return text;
}

struct BedRow {
  std::string chrom;
  uint32_t start, end;
  std::string name;
  int pool;
  char strand;
};

void write_amplicons_bed(FILE *out, const BatchSettings &settings, const RunFacts &f) {
  std::vector<BedRow> rows;
  auto add = [&](int32_t a, const std::string &chrom, uint32_t start, uint32_t end, char strand) {
    // Products whose amplicon index is out of range are dropped. An amplicon's pool is its forward
    // primer's pool.
    if (a < 0 || static_cast<size_t>(a) >= f.amplicons.size()) return;
    const AmpliconPrimers &p = f.amplicons[static_cast<size_t>(a)];
    rows.push_back({chrom, start, end, amplicon_name(settings.set, p), pool_of(f, p.forward), strand});
  };
  // Genome-found places come first. Otherwise the scheme's own coordinates are used, all on the +
  // strand. With neither, the file is empty.
  if (f.genomeChecked) {
    for (const PlacedProduct &p : f.genome.products) add(p.amplicon, p.chrom, p.start, p.end, p.strand);
  } else if (f.schemePlaced) {
    for (size_t a = 0; a < f.scheme.amplicons.size(); a++) {
      const SchemeAmplicon &sa = f.scheme.amplicons[a];
      add(static_cast<int32_t>(a), sa.chrom, sa.start, sa.end, '+');
    }
  }
  // Sorted by chromosome name as bytes ("chr10" before "chr2"), then by start. Ties keep the order
  // found.
  std::stable_sort(rows.begin(), rows.end(), [](const BedRow &x, const BedRow &y) {
    if (x.chrom != y.chrom) return x.chrom < y.chrom;
    return x.start < y.start;
  });
  for (const BedRow &r : rows)
    std::fprintf(out, "%s\t%u\t%u\t%s\t%d\t%c\n", table_field(r.chrom).c_str(), r.start, r.end,
                 table_field(r.name).c_str(), r.pool, r.strand);
}

// The bonds table: header, then every listed bond, strongest first. False
// (after the message) when the budget cannot hold the sorting.
bool write_bonds_table(FILE *out, BatchSettings &settings, const RunFacts &f, const PairFigures &figures) {
  const PairMeasure &measure = figures.measure;
  std::fprintf(out, "primer1\tprimer2\t%s\tpool1\tpool2\tsame_pool\n", measure.value_name());
  const uint64_t budget = settings.memoryBudget ? settings.memoryBudget : default_memory_budget();
  // The listing decides which bonds are listed and in what order. Its false result is returned as
  // this table's failure.
  return for_each_listed_bond(settings, figures, budget, [&](int32_t i, int32_t j, float value) {
    // "-" when there are no pools, since then every primer shares one tube.
    const char *same = f.pools.empty() ? "-" : pool_of(f, i) == pool_of(f, j) ? "yes" : "no";
    const std::string name1 = table_field(settings.set.names[static_cast<size_t>(i)]),
                      name2 = table_field(settings.set.names[static_cast<size_t>(j)]);
    // deltaG is written with two decimals; a score is cut to an integer.
    if (measure.deltaG())
      std::fprintf(out, "%s\t%s\t%.2f\t%d\t%d\t%s\n", name1.c_str(), name2.c_str(), value, pool_of(f, i),
                   pool_of(f, j), same);
    else
      std::fprintf(out, "%s\t%s\t%d\t%d\t%d\t%s\n", name1.c_str(), name2.c_str(), static_cast<int>(value),
                   pool_of(f, i), pool_of(f, j), same);
  });
}

// The figures of the monitoring tables, and each primer's place on the
// reference the monitor took (the first genome with bases).
nlohmann::json monitor_summary(const MonitorOutcome &m) {
  using nlohmann::json;
  const MonitorPanel &panel = m.panel;
  const MonitorTally &tally = m.tally;
  json primers = json::array();
  // Both loops stop at the shorter of the tally and the panel.
  for (size_t p = 0; p < tally.primers.size() && p < panel.names.size(); p++) {
    const MonitorTally::Primer &t = tally.primers[p];
    json row = {{"primer", panel.names[p]},  {"exact", t.exact},   {"mm1", t.mm1},
                {"mm2", t.mm2},              {"mm3plus", t.mm3plus}, {"absent", t.absent},
                {"mmLast5", t.endHit},       {"worstGenome", t.worst > 0 ? json(t.worstGenome) : json()}};
    // Positions are written from 1. Both fields are null for a primer not found on the reference.
    row["referencePosition"] = panel.referenceFound[p] ? json(panel.reference[p].position + 1) : json();
    row["referenceStrand"] = panel.referenceFound[p] ? json(std::string(1, panel.reference[p].strand)) : json();
    primers.push_back(row);
  }
  json amplicons = json::array();
  for (size_t a = 0; a < tally.amplicons.size() && a < panel.amplicons.size(); a++)
    amplicons.push_back({{"amplicon", panel.amplicons[a].name},
                         {"atRisk", tally.amplicons[a].atRisk},
                         {"absent", tally.amplicons[a].absent}});
  return {{"genomes", tally.genomes},
          {"emptyGenomes", tally.emptyGenomes},
          {"maxMismatches", panel.maxMismatches},
          {"reference", panel.hasReference ? json(panel.referenceName) : json()},
          {"primers", primers},
          {"amplicons", amplicons}};
}

// One row per off-target product, in the order found: the primers, where
// the product lies (0-based, end exclusive), and the primers' pools from 1
// (0 for both without pools, which puts every primer in one tube).
void write_offtarget_table(FILE *out, const RunFacts &f, const PrimerSet &set) {
  std::fputs("primer1\tprimer2\tsequence\tstart\tend\tlength\tpool1\tpool2\tsame_pool\n", out);
  // This local pool_of shadows the file's own. An index beyond the pools, a negative one included
  // since it becomes a huge size_t, gives 0. Here same_pool is written as 1 or 0.
  auto pool_of = [&](int32_t p) {
    return static_cast<size_t>(p) < f.pools.size() ? f.pools[static_cast<size_t>(p)] + 1 : 0;
  };
  for (const OfftargetProduct &p : f.offtarget->products) {
    const int pool1 = pool_of(p.primer1), pool2 = pool_of(p.primer2);
    const std::string &seq =
        f.offtarget->genomes[static_cast<size_t>(p.genome)].sequences[static_cast<size_t>(p.sequence)];
    std::fprintf(out, "%s\t%s\t%s\t%u\t%u\t%u\t%d\t%d\t%d\n",
                 table_field(set.names[static_cast<size_t>(p.primer1)]).c_str(),
                 table_field(set.names[static_cast<size_t>(p.primer2)]).c_str(), table_field(seq).c_str(), p.start,
                 p.end, p.end - p.start, pool1, pool2, pool1 == pool2 ? 1 : 0);
  }
}

// The off-target search: the genomes searched, the products and their
// distinct primer pairs, those pairs left in one pool, the primers capped.
nlohmann::json offtarget_summary(const OfftargetFindings &o, const std::vector<int32_t> &pools) {
  using nlohmann::json;
  json genomes = json::array();
  for (const OfftargetGenome &g : o.genomes) genomes.push_back(g.name);
  std::set<std::pair<int32_t, int32_t>> pairs;
  // Each pair is stored smaller index first, so A–B and B–A, and repeats across genomes, count
  // once.
  for (const OfftargetProduct &p : o.products)
    pairs.emplace(std::min(p.primer1, p.primer2), std::max(p.primer1, p.primer2));
  return {{"genomes", genomes},
          {"products", o.products.size()},
          {"primerPairs", pairs.size()},
          {"pairsInOnePool", pools.empty() ? json() : json(offtarget_pairs_in_pools(o, pools))},
          {"cappedPrimers", o.cappedPrimers.size()}};
}

nlohmann::json summary(const BatchSettings &settings, const RunFacts &f, const PairFigures &v) {
  using nlohmann::json;
  const int n = settings.set.numPrimers;
  json j;
  j["version"] = AMBREL_VERSION;
  // The primer file's form as named in the summary; anything not a scheme BED or primer table is
  // reported as FASTA.
  const char *form = settings.scheme.kind == PrimerFileKind::SchemeBed     ? "scheme-bed"
                     : settings.scheme.kind == PrimerFileKind::PrimerTable ? "primer-table"
                                                                           : "fasta";
  json options = {{"primerFileForm", form},
                  {"mode", v.measure.value_name()},
                  {"pools", settings.numPools},
                  {"minutes", settings.timeLimitMinutes},
                  {"maxCount", settings.maxCount},
                  {"ampMax", settings.ampMax},
                  {"seedless", settings.seedless},
                  {"scanVariants", !settings.skipVariants},
                  {"mismatches", settings.mismatches},
                  {"threads", omp_get_max_threads()},
                  {"balance", settings.balance},
                  {"stallSeconds", settings.stallSeconds}};
  if (!settings.scheme.path.empty()) options["primerFile"] = settings.scheme.path;
  // Settings that do not apply are written as null, not left out. The primer file path is the
  // exception: it is left out when empty.
  options["genome"] = settings.genomePath.empty() ? json() : json(settings.genomePath);
  options["printBonds"] = settings.printBonds ? json(settings.bondThreshold) : json();
  options["dgModel"] = !v.measure.deltaG() ? json() : json(settings.duplexModel ? "duplex" : "span");
  if (v.measure.deltaG())
    options["deltaG"] = {{"kelvin", settings.dgParams.temperature},
                         {"magnesium", settings.dgParams.magnesium},
                         {"monovalent", settings.dgParams.monovalent},
                         {"dNTP", settings.dgParams.dNTP}};
  j["settings"] = options;
  int groups = 0;
  // A primer counts as a group when it has no leader. With no leader list, every primer counts.
  for (int i = 0; i < n; i++) groups += f.groupLeader.empty() || f.groupLeader[static_cast<size_t>(i)] < 0;
  j["primers"] = n;
  j["groups"] = groups;
  j["amplicons"] = f.amplicons.size();
  if (f.genomeChecked)
    j["genomeCheck"] = {{"primers", f.genome.primers},
                        {"primersFound", f.genome.primersFound},
                        {"amplicons", f.genome.amplicons},
                        {"ampliconsFound", f.genome.ampliconsFound},
                        {"ampliconsMissing", f.genome.amplicons - f.genome.ampliconsFound},
                        {"overlaps", f.genome.overlaps}};
  else
    j["genomeCheck"] = nullptr;
  if (f.schemePlaced)
    j["schemeAmplicons"] = {{"amplicons", f.scheme.amplicons.size()}, {"overlaps", f.scheme.overlaps}};
  json hist = json::array();
  // Each histogram entry is written as an integer for score and as a number for deltaG.
  for (auto [value, pairs] : v.histogram)
    hist.push_back({{v.measure.value_name(), v.measure.deltaG() ? json(value) : json(static_cast<long>(value))},
                    {"pairs", pairs}});
  j["histogram"] = hist;
  json pools = json::array();
  // With no pools, the list stays empty. Pools are counted from 0 here and written from 1.
  for (int p = 0; p < f.numPools && !f.pools.empty(); p++) {
    int primers = 0, groupsIn = 0;
    for (int i = 0; i < n; i++) {
      if (f.pools[static_cast<size_t>(i)] != p) continue;
      primers++;
      groupsIn += f.groupLeader.empty() || f.groupLeader[static_cast<size_t>(i)] < 0;
    }
    json worst;  // null when the pool holds no bond
    // worstBond is null both when the pool has no strongest bond and when the figures hold no
    // entry for it.
    if (static_cast<size_t>(p) < v.strongestInPool.size() && v.strongestInPool[static_cast<size_t>(p)]) {
      const float x = v.strongestInPool[static_cast<size_t>(p)].value();
      worst = v.measure.deltaG() ? json(x) : json(static_cast<long>(x));
    }
    pools.push_back({{"pool", p + 1}, {"primers", primers}, {"groups", groupsIn}, {"worstBond", worst}});
  }
  j["pools"] = pools;
  // Search figures and stop reason are null when no search ran.
  j["search"] = f.searched ? json{{"moves", f.search.moves}, {"seconds", f.search.seconds}} : json();
  j["stopReason"] = f.searched ? json(stop_reason_name(f.search.stopReason)) : json();
  if (f.monitor) j["monitor"] = monitor_summary(*f.monitor);
  if (f.offtarget) j["offtarget"] = offtarget_summary(*f.offtarget, f.pools);
  return j;
}

}  // namespace

std::vector<PlacedProduct> placed_products(const AmpliconFindings &findings) {
  std::vector<PlacedProduct> placed;
  // Non-FASTA starts count from 1 and FASTA from 0. Both become 0-based starts with exclusive
  // ends. For example, 101–200 from a .2bit gives 100, 200.
  const uint32_t first = findings.fasta ? 0 : 1;
  for (const AmpliconProduct &p : findings.products) {
    std::string chrom = p.sequence >= 0 && static_cast<size_t>(p.sequence) < findings.sequences.size()
                            ? findings.sequences[static_cast<size_t>(p.sequence)]
                            : "";
    placed.push_back({p.amplicon, chrom, p.start - first, p.end + 1 - first, p.strand});
  }
  return placed;
}

GenomeCheckSummary genome_check_summary(const AmpliconFindings &findings, const std::vector<uint8_t> &overlaps,
                                        const PrimerSet &set) {
  GenomeCheckSummary g;
  // A negative primer count is treated as zero.
  g.primers = std::max(set.numPrimers, 0);
  g.amplicons = static_cast<int>(findings.amplicons.size());
  // Primers outside every amplicon are never looked for, so never found.
  std::vector<bool> inAmplicon(static_cast<size_t>(g.primers), false);
  for (const AmpliconPrimers &a : findings.amplicons)
    inAmplicon[static_cast<size_t>(a.forward)] = inAmplicon[static_cast<size_t>(a.reverse)] = true;
  for (const LookedUpPrimer &alternate : findings.alternates) inAmplicon[static_cast<size_t>(alternate.primer)] = true;
  // Primers in an amplicon or among the alternates, less those not found. For example, 10 looked
  // for with 2 not found gives 8.
  g.primersFound = static_cast<int>(std::count(inAmplicon.begin(), inAmplicon.end(), true)) -
                   static_cast<int>(findings.primersNotFound.size());
  std::vector<bool> found(findings.amplicons.size(), false);
  for (const AmpliconProduct &p : findings.products)
    if (p.amplicon >= 0 && static_cast<size_t>(p.amplicon) < found.size()) found[static_cast<size_t>(p.amplicon)] = true;
  // An amplicon counts as found when at least one product belongs to it.
  g.ampliconsFound = static_cast<int>(std::count(found.begin(), found.end(), true));
  // Each pair of overlapping amplicons is reported once.
  for (uint8_t b : overlaps) g.overlaps += b;
  // For example, two amplicons flagged against each other add 1 + 1 = 2, which halves to 1
  // overlap.
  g.overlaps /= 2;
  g.products = placed_products(findings);
  return g;
}

bool wants_field_outputs(const BatchSettings &settings) {
  // infoJsonOut is not listed, because it is only written together with the scheme.
  return settings.poolTable || settings.schemeOut || settings.ampliconsBed || settings.bondsTable ||
         settings.summaryJson || settings.offtargetTable;
}

void complete_run_facts(const BatchSettings &settings, RunFacts &f) {
  const int n = settings.set.numPrimers;
  // Only missing facts are filled in, so facts already found by the run are kept.
  if (f.amplicons.empty()) f.amplicons = pair_amplicons(settings.set, f.ampliconOf);
  if (f.fixedPool.size() != static_cast<size_t>(n)) {
    f.fixedPool.assign(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; i++) f.fixedPool[static_cast<size_t>(i)] = fixed_pool_of(rule_name(settings.set, i));
  }
  // Group leaders are built only for the two outputs that show groups. If the scratch table cannot
  // be allocated, they stay empty and each primer counts as its own group.
  if (f.groupLeader.size() != static_cast<size_t>(n) && (settings.poolTable || settings.summaryJson)) {
    std::vector<int32_t> scratch;
    if (try_resize(scratch, pair_table_size(n)))
      f.groupLeader = group_primers(scratch.data(), f.fixedPool.data(), settings.set);
  }
}

int write_field_outputs(BatchSettings &settings, const RunFacts &f) {
  bool ok = true;
  if (settings.poolTable)
    ok = write_whole(*settings.poolTable, [&](FILE *out) { write_pool_table(out, settings, f); }) && ok;
  if (settings.schemeOut) {
    const std::string text = scheme_text(settings, f);
    // fwrite with the length keeps any zero bytes in the scheme text.
    ok = write_whole(*settings.schemeOut, [&](FILE *out) { std::fwrite(text.data(), 1, text.size(), out); }) && ok;
    if (settings.infoJsonOut) ok = write_info_json(settings, text) && ok;
  }
  if (settings.ampliconsBed)
    ok = write_whole(*settings.ampliconsBed, [&](FILE *out) { write_amplicons_bed(out, settings, f); }) && ok;
  // The off-target table is written only when the off-target search ran.
  if (settings.offtargetTable && f.offtarget)
    ok = write_whole(*settings.offtargetTable, [&](FILE *out) { write_offtarget_table(out, f, settings.set); }) && ok;
  if (settings.bondsTable || settings.summaryJson) {
    // Computed once and shared by the bonds table and the summary.
    const PairFigures figures = pair_figures(settings, f.pools, f.numPools);
    if (settings.bondsTable) {
      OutputFile out(*settings.bondsTable);
      // The table writes through its own OutputFile, because the bond listing itself can fail
      // after its message. finish is reached only when the table was written.
      ok = out && write_bonds_table(out.stream(), settings, f, figures) && out.finish() && ok;
    }
    if (settings.summaryJson) {
      // Names are bytes as the files and the command line gave them: a byte
      // that is not part of valid UTF-8 is written as U+FFFD, so that the
      // summary is valid JSON whatever the names hold.
      std::string text =
          summary(settings, f, figures).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
      ok = write_whole(*settings.summaryJson, [&](FILE *out) { std::fputs(text.c_str(), out); }) && ok;
    }
  }
  // Exit status 1 when any requested file was not written whole.
  return ok ? 0 : 1;
}
