/*
 * Builds the HTML status pages as strings: the all-jobs page, one job's page and the page that
 * answers a job reservation. Each page is a document type, a fixed start, a table and a fixed end.
 * Values from the database and the version pass through EscapedText, which unmarks and then
 * HTML-escapes them, while ids are written as digits. HtmlEscape is also used for text that comes
 * from clients.
 */
#include "server/status_pages.h"

#include <charconv>

#include "jobs/rundb.h"
#include "platform/marked_text.h"

namespace {

constexpr const char* kPublicId = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"";
constexpr const char* kSystemId = "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";
constexpr const char* kPageStart = "<html>\n<title>Simulator Status Report</title>\n<body>\n";
constexpr const char* kPageEnd = "</table>\n</body>\n</html>\n";

// Form A has a blank between the identifiers, form B a line feed.
std::string DocumentTypeA() {
  // The all-jobs page uses form B; the job and reservation pages use form A.
  return std::string(kPublicId) + " " + kSystemId;
}
std::string DocumentTypeB() {
  return std::string(kPublicId) + "\n" + kSystemId;
}

// Values from the database and the version are marked text.
std::string EscapedText(const std::string& text) {
  // Unmarked runs first, so the escaping acts on the text the page shows.
  return HtmlEscape(platform::Unmarked(text));
}

std::string Row(const char* opening, const std::string& value) {
  // The opening must hold the row's first cell and open the second; Row closes both.
  return opening + EscapedText(value) + "</td></tr>\n";
}

}  // namespace

std::string HtmlEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Four characters are replaced and a single quote is not, so escaped text belongs in element
  // content or in double-quoted attributes.
  for (char c : bytes) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string AllJobsPage(const JobsByStatus& jobsByStatus, const std::string& version) {
  std::string page =
      DocumentTypeB() + kPageStart +
      "<table border=\"1\" width=\"80%\">\n<caption>job status: &lt;all&gt;</caption>\n";
  std::size_t jobs = 0;
  // Counted first only to size the reservation below.
  for (const auto& [status, ids] : jobsByStatus) jobs += ids.size();
  // About 40 bytes a job; appended in place, as the page may list 100,000 jobs.
  page.reserve(page.size() + 40 * jobs + 512);
  for (const auto& [status, ids] : jobsByStatus) {
    // Each status gets one row: its name, then '#' and the count, then its ids as links joined by
    // "; ". Status "queued" with ids 4 and 9 shows "#2: 4; 9", each id linking to /status?id= and
    // that id.
    page += "<tr><td>";
    page += EscapedText(status);
    page += "</td><td>#";
    page += std::to_string(ids.size());
    const char* separator = ": ";
    for (const std::int64_t id : ids) {
      char digits[24];
      // to_chars into a stack buffer avoids a temporary string for each id; 24 bytes hold any
      // 64-bit id, whose longest form, with its sign, is 20.
      const std::string_view text(digits,
                                  std::to_chars(digits, digits + sizeof digits, id).ptr - digits);
      page += separator;
      page += "<a href=\"/status?id=";
      page += text;
      page += "\">";
      page += text;
      page += "</a>";
      separator = "; ";
    }
    page += "</td></tr>\n";
  }
  // The all-jobs page states "can accept" as yes in every case.
  page += "<tr><td>can accept</td><td>yes</td></tr>";
  page += "<tr><td>version</td><td>" + EscapedText(version) + "</td></tr>";
  return page + kPageEnd;
}

std::string JobPage(std::int64_t id, const JobRecord& job) {
  std::string page = DocumentTypeA() + kPageStart + "<table border=\"1\" width=\"95%\">\n";
  // The id in the caption is the caller's, not one read from the record.
  page += "<caption>job status: &lt;" + std::to_string(id) + "&gt;</caption>\n";
  page += Row("<tr><td>hostinfo</td><td>", job.hostinfo);
  page += Row("<tr><td>local directory</td><td>", job.resultsdir);
  page += Row("<tr><td>remote directory</td><td>", job.remotedir);
  page += Row("<tr><td>executable</td><td>", job.executable);
  page += Row("<tr><td>output format</td><td>", job.outputformat);
  // remoteviewer is a number shown as yes or no; any value other than 0 is yes.
  page += Row("<tr><td>remote viewer</td><td>", job.remoteviewer != 0 ? "yes" : "no");
  page += Row("<tr><td>status</td><td>", job.status);
  page += Row("<tr><td>queued time</td><td>", job.queued);
  page += Row("<tr><td>start time</td><td>", job.started);
  page += Row("<tr><td>stop time</td><td>", job.stopped);
  return page + kPageEnd;
}

std::string JobReservedPage(std::int64_t id, const std::string& version) {
  const std::string text = std::to_string(id);
  std::string page = DocumentTypeA() + kPageStart + "<table border=\"1\" width=\"80%\">\n";
  page += "<caption>job reserved: &lt;" + text + "&gt;</caption>\n";
  // The reserved id is written as plain digits, with no escaping, since it is a number.
  page += "<tr><td>id</td><td>" + text + "</td></tr>";
  page += "<tr><td>can accept</td><td>yes</td></tr>";
  page += "<tr><td>version</td><td>" + EscapedText(version) + "</td></tr>";
  return page + kPageEnd;
}
