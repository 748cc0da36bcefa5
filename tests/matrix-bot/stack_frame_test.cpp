// A line of the abort path's stack dump: the frame's object and its symbol,
// demangled, from the dynamic symbol table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "matrix-bot/abort.hpp"
#include "matrix-bot/stack-frame.hpp"

// Of external linkage, so that the dynamic symbol table names it.
extern "C" int StackFrameTestCFunction() { return 1; }

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

void* Address(auto* function, std::size_t offset) {
    return reinterpret_cast<char*>(reinterpret_cast<void*>(function)) + offset;
}

TEST(FrameLine, NamesACppFunctionByItsCppNameAndTheOffsetIntoIt) {
    const std::string line = matrixbot::FrameLine(Address(&matrixbot::AbortProcess, 0x1b));
    EXPECT_THAT(line, HasSubstr("(matrixbot::AbortProcess(matrixbot::AbortError const&)+0x1b)[0x"))
        << line;
    EXPECT_THAT(line, EndsWith("]\n"));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("_Z")));
}

TEST(FrameLine, KeepsANameThatIsNoMangledOne) {
    const std::string line = matrixbot::FrameLine(Address(&StackFrameTestCFunction, 0));
    EXPECT_THAT(line, HasSubstr("(StackFrameTestCFunction+0x0)[0x")) << line;
}

TEST(FrameLine, AnAddressOutsideEveryObjectIsItsAddressAlone) {
    EXPECT_EQ(matrixbot::FrameLine(reinterpret_cast<void*>(0x10)), "[0x10]\n");
}

}  // namespace
