#pragma once
// The HTML pages of the job control API. Values are HTML-escaped; the markup is fixed.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct JobRecord;

// The bytes as given (plain UTF-8 or raw request bytes, never marked text), escaped for HTML.
std::string HtmlEscape(std::string_view bytes);

std::string AllJobsPage(const std::multimap<std::string, std::int64_t>& jobsByStatus,
                        const std::string& version);
std::string JobPage(std::int64_t id, const JobRecord& job);
std::string JobReservedPage(std::int64_t id, const std::string& version);
