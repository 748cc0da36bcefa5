// Reading config.yaml, its failures worded as the operation that failed.
#include "modules/config/config-file.hpp"

#include "modules/io/read-file.hpp"

namespace config {

tl::expected<std::string, std::string> ReadConfigFile(const char* path, std::size_t maxBytes) {
    return io::ReadBoundedFile(path, maxBytes).map_error([path](const io::Error& error) {
        const char* operation = error.reason == io::Error::Reason::CannotOpen ? "open" : "read";
        return std::string(operation) + " " + path + ": " + error.text;
    });
}

}  // namespace config
