#pragma once
// The one way the code owns an object of a C library: io::Handle, a
// std::unique_ptr whose deleter calls the library's own free function; a
// file descriptor, which is an int and not a pointer, has its own owner beside
// it, io::FileDescriptor (file-descriptor.hpp). A type that adds operations to
// a handle (CurlEasy's SetOption) holds one as its member and needs no
// destructor or move of its own.

#include <memory>

namespace io {

// Calls `Free` on the pointer it is given (unique_ptr never passes a null one).
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const noexcept {
        Free(object);
    }
};

// Owns a `T*` from a C library and frees it with `Free` when it goes; move-only,
// empty (null) after a move. `Free` may be the library's function or one of
// the code's own, declared where the library's header is not included. For a
// struct that its library fills in place (libyaml's parser and document), the
// handle points at the struct and `Free` releases what the library put in it;
// the struct's own memory stays with whoever holds it.
template <typename T, auto Free>
using Handle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace io
