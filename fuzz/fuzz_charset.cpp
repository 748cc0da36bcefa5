// Any bytes as a fetched page, with one of a few Content-Types: sniffing and
// decoding must never crash, hang or leak; a decoded page is valid UTF-8 and
// the same however the input is cut into chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "modules/charset/charset.hpp"
#include "modules/text/utf8.hpp"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        char32_t cp = 0;
        const std::size_t n = text::utf8::DecodeOne(text, cp);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

constexpr std::string_view kContentTypes[] = {
    "",
    "text/html",
    "text/html; charset=ISO-8859-1",
    "text/html; charset=\"utf-16be\"",
    "text/html;charset=utf-16",
    "text/html; charset=x-user-defined",
    "text/html; charset=iso-2022-kr",
    "text/html; charset=windows-1253",
    "text/html; charset=koi8-u",
    "text/html; charset=shift_jis",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view contentType =
        kContentTypes[data[0] % (sizeof kContentTypes / sizeof kContentTypes[0])];
    const std::size_t chunk = 1 + data[0] / 16;
    const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);

    const charset::Decoded whole = charset::DecodeForParse(page, contentType).value();
    const charset::Decoded cut =
        charset::DecodeForParse(page, contentType, {.chunkBytes = chunk}).value();
    Check(cut.encoding == whole.encoding && cut.converted == whole.converted);
    Check(cut.Text(page) == whole.Text(page));
    if (whole.converted) Check(IsUtf8(whole.utf8));
    // The prescan reads the first 1024 bytes alone.
    Check(charset::Prescan(page) == charset::Prescan(page.substr(0, charset::kPrescanBytes)));
    return 0;
}
