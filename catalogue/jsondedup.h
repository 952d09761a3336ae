#pragma once

#include <QByteArray>

// Qt 5's JSON parser keeps one of several members with the same name (the
// last, except in some objects of 17 or more members) but leaks the others
// when they hold an object or an array. This gives the same document with
// those others taken out, so that
// parsing it yields what Qt would have yielded, without the leak. Text that
// Qt would refuse anyway comes back empty: Qt can leak on such text too,
// from members it took in before meeting the fault. The scanner is at least
// as lenient as Qt's parser (unknown escapes, a UTF-8 byte-order mark).
QByteArray withoutShadowedMembers(const QByteArray &json);
