#include "matrix-bot/account-warnings.hpp"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <array>

#include "modules/text/quote.hpp"
#include "modules/text/text.hpp"
#include "modules/url/url.hpp"

namespace matrixbot {

bool IsLoopbackHost(std::string_view host) {
    const std::string lower = text::AsciiLower(host);
    if (lower == "localhost" || lower.ends_with(".localhost")) return true;
    std::array<unsigned char, 16> address{};
    if (inet_pton(AF_INET, lower.c_str(), address.data()) == 1) return address[0] == 127;
    if (lower.size() > 2 && lower.front() == '[' && lower.back() == ']') {
        const std::string inside = lower.substr(1, lower.size() - 2);
        std::array<unsigned char, 16> loopback{};
        loopback[15] = 1;
        return inet_pton(AF_INET6, inside.c_str(), address.data()) == 1 && address == loopback;
    }
    return false;
}

std::vector<std::string> AccountWarnings(const config::Bot& account,
                                         std::optional<unsigned> configMode) {
    std::vector<std::string> warnings;
    if (!account.Password.empty() && configMode && (*configMode & (S_IRGRP | S_IROTH)) != 0)
        warnings.emplace_back(
            "config.yaml is readable by group or others and holds the bot's password: chmod 600 "
            "config.yaml");
    const auto parsed = url::Parse(account.HomeserverUrl);
    if (parsed && parsed->scheme && text::EqualsNoCase(*parsed->scheme, "http") &&
        parsed->authority && !IsLoopbackHost(parsed->authority->host)) {
        const std::string_view rest = std::string_view(account.HomeserverUrl).substr(5);
        warnings.push_back("homeserver_url " + text::Quote(account.HomeserverUrl) +
                           " is plain http to another machine: the password would travel in "
                           "clear (write https:" +
                           std::string(rest) + ")");
    }
    return warnings;
}

std::optional<unsigned> FileMode(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0) return std::nullopt;
    return static_cast<unsigned>(info.st_mode & 07777);
}

}  // namespace matrixbot
