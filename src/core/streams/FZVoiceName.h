#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolmira::fz {

// A voice's or a bank's name holds 12 ASCII characters padded with spaces,
// then two zero bytes: what the sampler's display shows.
constexpr size_t kNameLength = 12;
constexpr size_t kNameFieldSize = 14;

// The 12 characters the sampler shows for text (UTF-8): letters with accents
// without them, anything else outside printable ASCII as "_", cut to 12 and
// padded with spaces.
std::string FZName(std::string_view text);
// The name of a sound from its file: the file name without folder and
// extension, by the same rule.
std::string FZNameOfFile(std::string_view path);
// The 14 bytes of the name field.
void PutFZName(unsigned char* field, std::string_view text);
// The name a field holds: its printable characters up to the first other
// byte, trailing blanks left out.
std::string StoredFZName(const unsigned char* field);

}  // namespace tolmira::fz
