#include "app/brand.h"

// The brand strings are inline constants of the header; this file keeps the
// brand library a real archive so that its dependants link it like any other.
static_assert(brandCatalogueKey.size() > 0, "the edition needs a catalogue key");
