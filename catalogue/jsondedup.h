#pragma once

#include <QByteArray>

// Qt 5's JSON parser keeps the last of several members with the same name
// but leaks the earlier ones when they hold an object or an array. This
// gives the same document with those earlier members taken out, so that
// parsing it yields what Qt would have yielded, without the leak. Text that
// Qt would refuse anyway comes back empty: Qt can leak on such text too,
// from members it took in before meeting the fault. The scanner is at least
// as lenient as Qt's parser (unknown escapes, a UTF-8 byte-order mark).
QByteArray withoutShadowedMembers(const QByteArray &json);
