#include "catalogue/cdosk.h"

// Kept in a file of its own so that only the program, which uses it, builds
// it; tests make catalogues of their own.
CDosk m_dosk;
