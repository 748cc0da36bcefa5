#pragma once
// A loopback port where nothing listens, for tests of a refused connection.

namespace testing_support {

// A port on 127.0.0.1 that was free a moment ago and that nothing listens on.
int ClosedPort();

}  // namespace testing_support
