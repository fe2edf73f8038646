// Off-target products: two primers of different amplicons whose sites in a
// genome face each other close enough to be amplified together in one tube.
// Found from the scan's event lists (the reference's, riding on the genome
// check, or a background genome's), so that the pool search can keep such
// primers apart and the run can list what they would make.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "genome/genome_scan.hpp"
#include "genome/primer_lookup.hpp"
#include "primers/amplicon_overlaps.hpp"
#include "primers/primer_set.hpp"

// How far apart facing sites may lie and how many sites of one primer in one
// genome are paired at most (a primer in repeats is cut off there, with a
// message, so that its pairs cannot explode).
inline constexpr int defaultOfftargetSiteCap = 10000;
struct OfftargetSettings {
  int maxLength = 0;  // longest product in bases, first base of one site to last of the other; 0: no limit
  int siteCap = defaultOfftargetSiteCap;
};

// One site of a primer on a sequence: 0-based, end exclusive; `forward` when
// the primer as written lies on the given strand (it extends to the right).
struct OfftargetSite {
  uint32_t start;
  uint32_t end;
  int32_t primer;
  bool forward;
  auto operator<=>(const OfftargetSite &) const = default;
};

// One product: primer1's site faces forward at `start`, primer2's faces back
// and ends at `end` (exclusive), on sequence `sequence` of genome `genome`.
struct OfftargetProduct {
  int32_t genome;
  int32_t sequence;
  uint32_t start;
  uint32_t end;
  int32_t primer1;
  int32_t primer2;
  auto operator<=>(const OfftargetProduct &) const = default;
};

// The genomes searched (the reference first when it was checked, then the
// backgrounds in the order given) with their sequences' names, and every
// product in genome, sequence (file order) and start order.
struct OfftargetGenome {
  std::string name;
  std::vector<std::string> sequences;
};
struct OfftargetFindings {
  bool searched = false;
  std::vector<OfftargetGenome> genomes;
  std::vector<OfftargetProduct> products;
  std::vector<int32_t> cappedPrimers;  // primers whose sites were cut off somewhere, in primer order
};

// The pairs of primers that are some amplicon's own, which never make an
// off-target product together; a primer with itself is one too.
struct OwnPairs {
  std::vector<std::pair<int32_t, int32_t>> pairs;  // (smaller, larger), sorted
  bool contains(int32_t a, int32_t b) const;
};
// An amplicon's own primers are its main pair and its alternates (a scheme's
// further LEFT and RIGHT primers): any two of them are an own pair.
OwnPairs own_pairs(const std::vector<AmpliconPrimers> &amplicons, const std::vector<LookedUpPrimer> &alternates = {});

// The products one sequence's sites make, sorted by start, then end and
// primers, each once. `sites` need not be sorted.
std::vector<OfftargetProduct> pair_sites(std::vector<OfftargetSite> sites, const OwnPairs &own, int maxLength);

// The sites of a scanned genome's event lists (first `numSequences` lists),
// one list per sequence, each site once however many amplicons share its
// primer. Positions are made 0-based (a .2bit scan counts from 1, a FASTA
// one from 0). An event names its primer by the set's name of it.
std::vector<std::vector<OfftargetSite>> sites_of_events(const std::vector<EventList> &lists, size_t numSequences,
                                                         const PrimerSet &set, bool fasta);

// Adds the products of one scanned genome (its event lists and sequence
// names) to `findings` as genome number findings.genomes.size(). A primer with
// more than settings.siteCap sites in it keeps only its first ones (in
// sequence and position order), after "primer X has more than N sites in
// GENOME; its off-target products were not all listed" on standard error.
void add_offtarget_products(const std::vector<EventList> &lists, const std::vector<SeqName> &seqNames, bool fasta,
                            const std::vector<AmpliconPrimers> &amplicons,
                            const std::vector<LookedUpPrimer> &alternates, const PrimerSet &set,
                            const std::string &genomeName, const OfftargetSettings &settings,
                            OfftargetFindings &findings);

// How a background genome is scanned: as the genome check scans.
struct BackgroundScan {
  bool skipVariants = true;
  int mismatches = 0;
  bool showProgress = true;
};

// Scans a background genome for the amplicons' primers (the genome check's
// lookup and scan, without its amplicon reports) and adds its products.
// Closes the stream. False (after the scan's message) when nothing of it
// could be scanned.
bool search_background(FILE *genome, const std::string &genomeName, const std::vector<AmpliconPrimers> &amplicons,
                       const std::vector<LookedUpPrimer> &alternates, const PrimerSet &set, const BackgroundScan &scan,
                       const OfftargetSettings &settings, OfftargetFindings &findings);

// Marks, in `overlaps`, the amplicons of every product's two primers as
// overlapping, so that the group matrix keeps them apart as it keeps
// overlapping amplicons. An empty record is first made from `ampliconOf`
// and `numAmplicons` with no overlaps.
void mark_offtarget_conflicts(const OfftargetFindings &findings, AmpliconOverlaps &overlaps);

// The distinct primer pairs with a product whose two primers share a pool
// (`pools` per primer, from 0).
int offtarget_pairs_in_pools(const OfftargetFindings &findings, const std::vector<int32_t> &pools);
