/*
 * Finds the parts of the image by adding up fixed header sizes and the two declared lengths,
 * checking each length against the image size before relying on it; out is untouched on failure.
 */
#include "device/radiomac.h"

#include <QtEndian>

namespace {

constexpr qint64 kSection1Descriptor = 6;
constexpr qint64 kSection1 = 33;
constexpr qint64 kSection2Descriptor = 39; // + L1
constexpr qint64 kSection2 = 66;           // + L1
constexpr qint64 kDaemonBody = 99;         // + L1 + L2
constexpr qint64 kLengthInDescriptor = 19;
constexpr int kRxSide = 2;

} // namespace

bool radioMacLayout(const quint8 *image, qint64 size, int side, RadioMacLayout *out)
{
    if (!image || !out || size < kSection2)
        return false;
    const qint64 l1 = qFromLittleEndian<quint32>(image + kSection1Descriptor + kLengthInDescriptor);
    if (kSection2 + l1 > size)
        return false;
    // The check above puts this descriptor wholly inside the image, so its length can be read.
    const qint64 l2 = qFromLittleEndian<quint32>(image + kSection2Descriptor + l1 + kLengthInDescriptor);
    if (kSection2 + l1 + l2 > size || kDaemonBody + l1 + l2 > size)
        return false;
    if (side == kRxSide) {
        out->descriptorOffset = kSection2Descriptor + l1;
        out->sectionOffset = kSection2 + l1;
        out->sectionLength = l2;
    } else {
        out->descriptorOffset = kSection1Descriptor;
        out->sectionOffset = kSection1;
        out->sectionLength = l1;
    }
    // With L1 = 100 and L2 = 200 the header is at 366 and the body at 399; an image of exactly 399
    // bytes has an empty body.
    out->daemonHeaderOffset = kSection2 + l1 + l2;
    out->daemonBodyOffset = kDaemonBody + l1 + l2;
    out->daemonBodyLength = size - out->daemonBodyOffset;
    return true;
}
