/*
 * Holds the installed glue pointer, without owning it, and publishes it between threads by release
 * and acquire.
 */
#include "device/vornaglue.h"

#include <atomic>

namespace {
std::atomic<VornaGlue *> g_glue{nullptr};
}

VornaGlue *VornaGlue::instance()
{
    return g_glue.load(std::memory_order_acquire);
}

void VornaGlue::setInstance(VornaGlue *glue)
{
    g_glue.store(glue, std::memory_order_release);
}
