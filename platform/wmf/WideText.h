// UTF-8 and the runtime's UTF-16 text, both ways. Bytes that are not UTF-8 and lone
// surrogates become U+FFFD rather than being dropped.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

std::u16string WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::u16string_view text);

}  // namespace corvane
