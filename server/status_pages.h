#pragma once
// The HTML pages of the job control API. Values are HTML-escaped; the markup is fixed.
#include <cstdint>
#include <map>
#include <string>

struct JobRecord;

std::string HtmlEscape(const std::string& text);

std::string AllJobsPage(const std::multimap<std::string, std::int64_t>& jobsByStatus,
                        const std::string& version);
std::string JobPage(std::int64_t id, const JobRecord& job);
std::string JobReservedPage(std::int64_t id, const std::string& version);
