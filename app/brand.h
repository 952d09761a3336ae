#pragma once

#include <QLatin1String>

// The edition's brand strings. They are constant-initialised (compile-time
// literals, no constructor runs), so they already exist when any static
// object's constructor reads them, the catalogue object m_dosk included,
// whatever the order in which translation units are initialised. They
// convert implicitly to QString wherever one is expected.

namespace brand_detail {
template <int N>
constexpr QLatin1String literal(const char (&text)[N])
{
    return QLatin1String(text, N - 1);
}
} // namespace brand_detail

// The unit in messages and Status lines ("Error - %1 is not connected!").
inline constexpr QLatin1String brandDeviceName = brand_detail::literal("Vantrel device");
// The unit in result titles ("%1 Region Setting").
inline constexpr QLatin1String brandDeviceWord = brand_detail::literal("Device");
// Text resource under ":/myresources/" holding the application's version.
inline constexpr QLatin1String brandVersionResource = brand_detail::literal("VERSION_TAVRIN");
// Top-level key of the update catalogue and stem of its manager entries.
inline constexpr QLatin1String brandCatalogueKey = brand_detail::literal("tavrin");
// Application name under which the package-folder setting is stored.
inline constexpr QLatin1String brandAppTitle = brand_detail::literal("Tavrin Manager");
// Fragment of the maker's download-page address.
inline constexpr QLatin1String brandDownloadAnchor = brand_detail::literal("tavrin");
