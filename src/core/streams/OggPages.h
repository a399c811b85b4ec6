#pragma once

#include "streams/ByteSource.h"

namespace tolmira {

// Whether the last whole Ogg page of the source ends its logical stream:
// a file cut short, between pages or inside one, has lost that page.
bool EndsWithLastOggPage(TByteSource& source);

}  // namespace tolmira
