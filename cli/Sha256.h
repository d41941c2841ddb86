// SHA-256 (FIPS 180-4) of a text, as sha256sum prints it: 64 lower-case hexadecimal digits.
#pragma once

#include <string>

namespace corvane {

namespace cli {

std::string Sha256Hex(const std::string& bytes);

}  // namespace cli

}  // namespace corvane
