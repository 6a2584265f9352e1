// zsactl_docs: writes what the build makes from zsactl's command table: the manual page from its
// template and the shell completions.
//   zsactl_docs man TEMPLATE OUT | zsactl_docs bash OUT | zsactl_docs zsh OUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "zsactl/command_docs.h"

namespace {

int Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "zsactl_docs: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "man" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in && !in.eof()) {
      std::cerr << "zsactl_docs: cannot read " << argv[2] << "\n";
      return 1;
    }
    return Write(argv[3], ManualPage(page));
  }
  if (what == "bash" && argc == 3) return Write(argv[2], BashCompletion());
  if (what == "zsh" && argc == 3) return Write(argv[2], ZshCompletion());
  std::cerr << "usage: zsactl_docs man TEMPLATE OUT | bash OUT | zsh OUT\n";
  return 2;
}
