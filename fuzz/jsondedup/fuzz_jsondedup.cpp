// Checks withoutShadowedMembers against Qt's own parser: on every input the
// cleaned text must parse to exactly what the original parses to (both
// refused, or the same document). Qt's parser leaks on some of these inputs,
// which is the reason the cleaning exists, so leak checks are off here; the
// parsers' own targets run the cleaned path with them on.

#include "catalogue/jsondedup.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

QByteArray canonical(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return QByteArray("<refused>");
    return doc.toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    if (canonical(json) != canonical(withoutShadowedMembers(json)))
        abort();
    return 0;
}
