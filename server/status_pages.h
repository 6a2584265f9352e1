#pragma once
// The HTML pages of the job control API. Values are HTML-escaped; the markup is fixed.
#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/rundb.h"

// The bytes as given (plain UTF-8 or raw request bytes, never marked text), escaped for HTML.
std::string HtmlEscape(std::string_view bytes);

std::string AllJobsPage(const JobsByStatus& jobsByStatus, const std::string& version);
std::string JobPage(std::int64_t id, const JobRecord& job);
std::string JobReservedPage(std::int64_t id, const std::string& version);
