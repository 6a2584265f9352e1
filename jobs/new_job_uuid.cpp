#include "jobs/new_job_uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

std::string NewJobUuid() {
  // Boost's random generator draws from the kernel's getrandom(); it sets the version and variant.
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}
