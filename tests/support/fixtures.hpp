#pragma once
// The small fixture files of the tests (tests/fixtures/).

#include <string>

namespace testing_support {

// The bytes of tests/fixtures/html/<name>; throws when the file is missing.
std::string ReadHtmlFixture(const std::string& name);

}  // namespace testing_support
