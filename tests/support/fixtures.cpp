// Reading the tests' fixture files.
#include "support/fixtures.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Reads the whole fixture in binary mode through the stream buffer, so its bytes stay unchanged; a
// file that cannot be opened throws, naming it.
std::string ReadHtmlFixture(const std::string& name) {
    std::ifstream in(std::string(NEWSBOT_FIXTURES) + "/html/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace testing_support
