#pragma once
// One line of the abort path's stack dump.

#include <string>

namespace matrixbot {

// The line for the return address `address`, in the form backtrace_symbols_fd
// writes, "object(symbol+0xoffset)[0xaddress]", with the symbol demangled into
// its C++ name ("matrixbot::SendMessage(...)") where it is a mangled one. The
// symbol comes from the dynamic symbol table, so a stripped binary still names
// its frames; a frame without one reads "object(+0xoffset)[0xaddress]", and
// one outside any object "[0xaddress]". Ends in a line feed.
std::string FrameLine(void* address);

}  // namespace matrixbot
