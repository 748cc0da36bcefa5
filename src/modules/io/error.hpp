#pragma once
// What a failed file operation of this module reports: which step refused
// and the text that says why.

#include <string>

namespace io {

struct Error {
    enum class Reason {
        CannotOpen,   // open(2) failed; text: the system's ("no such file or directory")
        CannotRead,   // fstat(2) or read(2) failed; text: the system's
        IsDirectory,  // text: "is a directory"
        NotRegular,   // neither a regular file nor a directory; text: "not a regular file"
        TooLarge,     // over the caller's limit; text: "file too large"
        Closed,       // the descriptor written to is not open; text: "bad file descriptor"
        CannotWrite,  // write(2) failed; text: the system's, or "nothing written"
    };
    Reason reason;
    std::string text;
};

}  // namespace io
