#pragma once
// A throw-away second local account, for tests of what another user on the same computer can do.
// Made with useradd, which needs root; removed again with its home at the end.
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class OtherUser {
 public:
  // nullptr, with why set, when no user can be made (this process is not root, say).
  static std::unique_ptr<OtherUser> Make(std::string& why);
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  unsigned uid() const { return uid_; }
  // The command line that runs arguments as this user, with this user's group alone.
  std::vector<std::string> As(const std::vector<std::string>& arguments) const;

 private:
  OtherUser() = default;
  std::string name_;
  unsigned uid_ = 0;
  unsigned gid_ = 0;
};

}  // namespace testsupport
