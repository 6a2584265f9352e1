/*
 * Sandbox() runs before the database opens, so its files go under the redirected folders.
 */
#include "fuzz/fuzz_database.h"

#include "fuzz/fuzz_sandbox.h"
#include "jobs/rundb.h"

namespace fuzz {

CRundb& Database() {
  static CRundb* database = [] {
    Sandbox();
    auto* opened = new CRundb;
    opened->open();
    return opened;
  }();
  return *database;
}

}  // namespace fuzz
