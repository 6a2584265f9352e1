// The status pages byte for byte: the editor and scripts read them as they are.
#include "server/status_pages.h"

#include <gtest/gtest.h>

#include "jobs/rundb.h"
#include "platform/marked_text.h"

namespace {

// Rows come out in byte order of the status name, not the order given, so "a<b" comes first and
// its "<" is escaped as &lt;. Each row gives the id count after "#" and links every id to
// /status?id=. Ids keep their given order and are joined by "; ", so 2 comes before 10. "null" is
// treated as an ordinary status name.
TEST(StatusPages, AllJobsPageByteForByte) {
  const JobsByStatus jobs = {{"failed", {3}}, {"null", {1}}, {"queued", {2, 10}}, {"a<b", {4}}};
  // The version is wrapped by MarkUtf8, and its UTF-8 bytes must reach the page unchanged. The
  // "can accept" and "version" rows are written with no newline between them.
  EXPECT_EQ(AllJobsPage(jobs, platform::MarkUtf8("2019.2 \xC3\xA9")),
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"\n"
            "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
            "<html>\n<title>Simulator Status Report</title>\n<body>\n"
            "<table border=\"1\" width=\"80%\">\n<caption>job status: &lt;all&gt;</caption>\n"
            "<tr><td>a&lt;b</td><td>#1: <a href=\"/status?id=4\">4</a></td></tr>\n"
            "<tr><td>failed</td><td>#1: <a href=\"/status?id=3\">3</a></td></tr>\n"
            "<tr><td>null</td><td>#1: <a href=\"/status?id=1\">1</a></td></tr>\n"
            "<tr><td>queued</td><td>#2: <a href=\"/status?id=2\">2</a>; "
            "<a href=\"/status?id=10\">10</a></td></tr>\n"
            "<tr><td>can accept</td><td>yes</td></tr>"
            "<tr><td>version</td><td>2019.2 \xC3\xA9</td></tr>"
            "</table>\n</body>\n</html>\n");
}

TEST(StatusPages, EmptyAllJobsPage) {
  // With no jobs, only the caption and the two fixed rows remain. The version can also be a plain
  // string.
  EXPECT_EQ(AllJobsPage({}, "v"),
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"\n"
            "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
            "<html>\n<title>Simulator Status Report</title>\n<body>\n"
            "<table border=\"1\" width=\"80%\">\n<caption>job status: &lt;all&gt;</caption>\n"
            "<tr><td>can accept</td><td>yes</td></tr><tr><td>version</td><td>v</td></tr>"
            "</table>\n</body>\n</html>\n");
}

}  // namespace
