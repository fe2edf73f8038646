// The HTML page of the visual report: its head, styles and header facts, and
// the sections in order (genome map, pools, heatmap, panel monitor), each
// drawn by a file of its own with the helpers of page.hpp.
#include "report/report_html.hpp"

#include "report/page.hpp"

using namespace report_page;

namespace {

// The styles are inlined because the page's Content-Security-Policy allows inline styles only and
// loads nothing from elsewhere.
const char *CSS = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;margin:1.5em auto;max-width:1100px;padding:0 1em;color:#222;background:#fff}
h1{font-size:1.6em;margin-bottom:.2em}h2{border-bottom:2px solid #ddd;padding-bottom:.2em;margin-top:1.6em}
table.facts{border-collapse:collapse}table.facts th{text-align:left;padding:.15em 1em .15em 0;color:#555;font-weight:600;vertical-align:top}
table.facts td{padding:.15em 0}code,pre{font-family:"DejaVu Sans Mono",Menlo,Consolas,monospace;font-size:12px}
.pools{display:flex;flex-wrap:wrap;gap:1em}.pool{border:1px solid #ccc;border-radius:6px;padding:.6em;flex:1 1 480px;min-width:360px}
.pool h3{margin:.1em 0 .4em 0;font-size:1.1em}.swatch{display:inline-block;width:1em;height:1em;border:1px solid #333;vertical-align:middle;margin-right:.3em}
pre.bond{background:#f6f6f6;padding:.4em;overflow-x:auto;margin:.3em 0}
.legend span.item{margin-right:1.2em;white-space:nowrap}.muted{color:#666}
ul.names{columns:4 12em;font-family:"DejaVu Sans Mono",monospace;font-size:12px}
svg text{font-family:system-ui,"DejaVu Sans",sans-serif;font-size:11px;fill:#222}
svg .axis{stroke:#444;stroke-width:1}svg rect.overlap{fill:#d00000;stroke:#000;stroke-width:1}
svg image{image-rendering:pixelated;image-rendering:crisp-edges}
.compare{display:flex;gap:1em;flex-wrap:wrap}.compare>div{flex:1 1 480px}
)";

// The value is escaped, but the key and label are written as given, so callers pass literals.
// data-fact tags each value cell with its key.
void fact(Page &p, const char *key, const char *label, const std::string &value) {
  p.addf("<tr><th>%s</th><td data-fact=\"%s\">", label, key);
  p.esc(value);
  p.add("</td></tr>\n");
}

void header(Page &p, const ReportData &d) {
  p.add("<header><h1>Multiplex PCR report</h1>\n<table class=\"facts\">\n");
  fact(p, "version", "Program", d.version);
  fact(p, "date", "Date", d.date);
  fact(p, "invocation", d.dialogue ? "Dialogue answers" : "Command line", d.invocation);
  std::string files;
  // Input files are joined by ", "; with no files the cell is empty.
  for (const std::string &f : d.inputFiles) files += (files.empty() ? "" : ", ") + f;
  fact(p, "files", "Input files", files);
  fact(p, "values", "Bond values", d.valueSettings);
  fact(p, "primers", "Primers", std::to_string(d.numPrimers));
  // A negative group count is shown as text instead of a number.
  fact(p, "groups", "Groups", d.numGroups < 0 ? std::string("not grouped in this run") : std::to_string(d.numGroups));
  if (d.genomeChecked) {
    int found = 0;
    // found is a bool, so each amplicon adds 0 or 1.
    for (const ReportAmplicon &a : d.amplicons) found += a.found;
    fact(p, "amplicons", "Amplicons", std::to_string(d.amplicons.size()));
    fact(p, "amplicons-found", "Amplicons found in the genome", std::to_string(found));
  }
  // Shows the pool count or "not pooled"; an interrupted search adds a row of its own.
  fact(p, "pools", "Pools", d.pools.empty() ? std::string("not pooled") : std::to_string(d.pools.size()));
  if (d.interrupted) fact(p, "search", "Pool search", "interrupted");
  p.add("</table></header>\n");
}

}  // namespace

std::string html_escape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  // Each byte is handled on its own, so multi-byte UTF-8 sequences, whose bytes are all 0x80 or
  // above, pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters other than tab and line ends have no place in
        // the page; they are shown as the replacement sign.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

std::string value_label(int32_t value, bool deltaG) {
  // A deltaG bucket v stands for -v/2 kcal/mol: 7 gives "-3.5", 4 gives "-2.0", and 0 gives "0.0"
  // with no sign.
  if (!deltaG) return std::to_string(value);
  char b[24];
  std::snprintf(b, sizeof b, "%s%d.%d", value ? "-" : "", value / 2, value % 2 ? 5 : 0);
  return b;
}

// Builds the whole page in memory and writes it with one fwrite. Because ferror is sticky, it also
// reports an error the stream had before this call.
bool write_html_report(FILE *out, const ReportData &d) {
  Page p;
  // The policy forbids scripts and fetched resources and allows images only as data: URIs, so any
  // picture has to be embedded in the page.
  p.add("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
        "style-src 'unsafe-inline'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Multiplex PCR report");
  // Only the first input file goes into the title.
  if (!d.inputFiles.empty()) {
    p.add(": ");
    p.esc(d.inputFiles.front());
  }
  p.add("</title>\n<style>");
  p.add(CSS);
  p.add("</style></head><body>\n");
  // The sections are drawn in this order. Each one may write nothing, as pools_section does when
  // there are no pools.
  header(p, d);
  genome_map(p, d);
  offtarget_section(p, d);
  pools_section(p, d);
  heatmap_section(p, d);
  monitor_section(p, d);
  p.add("</body></html>\n");
  std::fwrite(p.text.data(), 1, p.text.size(), out);
  return !std::ferror(out);
}

